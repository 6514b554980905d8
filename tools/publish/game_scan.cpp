/*
 * Walks the game folder once and turns what it finds into a list sorted by path. Entries are
 * filtered and checked one at a time during the walk; only then are the manifest forms of the kept
 * paths compared with one another. A failed check throws, so the caller never gets a partial list.
 */
#include "tools/publish/game_scan.h"

#include <algorithm>
#include <cstdio>

#include "manifest/manifest.h"
#include "tools/publish/publish_error.h"

namespace vorn::publish {

namespace {

namespace fs = std::filesystem;

// The name of the 8-byte update stamp that the launcher keeps beside the game
// program; it belongs to each player and is never published.
constexpr const char* kStampFileName = "data.dat";

// Compares by file identity, not by spelling, so a relative path or a link to the same file still
// matches. A comparison that fails counts as no match.
bool IsSkipped(const fs::path& path, const std::vector<fs::path>& skip) {
    std::error_code ec;
    for (const auto& other : skip)
        if (fs::equivalent(path, other, ec)) return true;
    return false;
}

}  // namespace

std::vector<GameFile> ScanGameFolder(const fs::path& gameDir, const std::vector<fs::path>& skip) {
    std::error_code ec;
    if (!fs::is_directory(gameDir, ec))
        throw PublishError("game folder " + gameDir.string() + " does not exist or is not a folder");

    std::vector<GameFile> files;
    fs::recursive_directory_iterator it(gameDir, fs::directory_options::none, ec);
    if (ec) throw PublishError("cannot read game folder " + gameDir.string() + ": " + ec.message());
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) throw PublishError("cannot read game folder " + gameDir.string() + ": " + ec.message());
        const fs::directory_entry& entry = *it;
        if (IsSkipped(entry.path(), skip)) {
            // Skipping the entry alone would not keep the walk out of it: a server folder inside
            // the game folder would have its objects listed as game files.
            if (entry.is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        // Folders end here too, but the iterator still goes down into them on its next step.
        if (!entry.is_regular_file(ec)) continue;
        if (entry.path().filename() == kStampFileName) {
            std::fprintf(stderr, "vorn-publish: leaving out %s (the launcher's update stamp)\n",
                         entry.path().c_str());
            continue;
        }
        const std::string slashPath = entry.path().lexically_relative(gameDir).generic_string();
        if (auto reason = UnpublishablePathReason(slashPath); !reason.empty())
            throw PublishError("cannot publish " + entry.path().string() + ": " + reason);
        files.push_back(GameFile{slashPath, entry.path(), entry.file_size(ec)});
    }
    std::sort(files.begin(), files.end(),
              [](const GameFile& a, const GameFile& b) { return a.slashPath < b.slashPath; });

    // Two paths that the launcher takes for one would leave one file never installed.
    std::vector<std::u16string> manifestPaths;
    // Kept in the order of files, so that the two indexes from FindSamePaths also pick the right
    // entries for the message.
    manifestPaths.reserve(files.size());
    for (const auto& file : files) manifestPaths.push_back(FromUtf8(ToManifestPath(file.slashPath)));
    if (const auto same = FindSamePaths(manifestPaths))
        throw PublishError("cannot publish both " + files[same->first].slashPath + " and " +
                           files[same->second].slashPath +
                           ": the launcher takes them for one path (it does not tell paths apart by letter case)");
    return files;
}

}  // namespace vorn::publish
