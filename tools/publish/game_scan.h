#pragma once
// The files of a game folder that go into the manifest.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vorn::publish {

struct GameFile {
    std::string slashPath;  // relative, "/"-separated, UTF-8
    std::filesystem::path source;
    std::uintmax_t size = 0;
};

// Every regular file under `gameDir` (links to files followed, links to
// folders not entered), sorted by path, except the launcher's own update
// stamps (data.dat) and the paths in `skip`. Throws PublishError for a
// missing folder, a file name that the manifest cannot carry
// (UnpublishablePathReason), or two paths that the launcher takes for one.
std::vector<GameFile> ScanGameFolder(const std::filesystem::path& gameDir,
                                     const std::vector<std::filesystem::path>& skip);

}  // namespace vorn::publish
