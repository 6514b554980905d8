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
// missing folder or a file name that the manifest cannot carry.
std::vector<GameFile> ScanGameFolder(const std::filesystem::path& gameDir,
                                     const std::vector<std::filesystem::path>& skip);

// Why a relative path cannot be published, or empty when it can: it must be
// UTF-8 without control characters, backslashes or "*" (the batch list
// separator), and short enough for one manifest line.
std::string UnpublishableReason(const std::string& slashPath);

}  // namespace vorn::publish
