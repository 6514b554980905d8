#pragma once
// One publishing run: game folder in, update server folder out.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/publish/options.h"

namespace vorn::publish {

struct PublishSummary {
    std::size_t files = 0;       // entries in the new manifest (self included)
    std::size_t compressed = 0;  // objects written in this run
    std::size_t kept = 0;        // unchanged objects taken over from the last run
    std::size_t removed = 0;     // objects of files that are gone
    std::size_t patches = 0;     // patches the list offers for the files this run changed
    std::vector<std::string> warnings;  // what the run could not do, though it published
};

// Writes the objects, download.php (`serverScript`) and files.xml, then
// removes objects that the new manifest no longer names. `nowSeconds` is the
// publish time (Unix seconds); changed content gets it, or a value just above
// the newest timestamp of the previous manifest when the clock is behind.
// Throws PublishError.
PublishSummary Publish(const PublishOptions& options, std::string_view serverScript, double nowSeconds);

}  // namespace vorn::publish
