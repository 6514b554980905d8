#include "tools/publish/game_scan.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "tools/publish/publish_error.h"

namespace vorn::publish {

namespace {

namespace fs = std::filesystem;

// The name of the 8-byte update stamp that the launcher keeps beside the game
// program; it belongs to each player and is never published.
constexpr const char* kStampFileName = "data.dat";

constexpr std::size_t kLongestPath = 3000;

bool IsValidUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        if (c < 0x80) extra = 0;
        else if (c >= 0xc2 && c <= 0xdf) extra = 1;
        else if (c >= 0xe0 && c <= 0xef) extra = 2;
        else if (c >= 0xf0 && c <= 0xf4) extra = 3;
        else return false;
        if (text.size() - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

std::string AsciiLower(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool IsSkipped(const fs::path& path, const std::vector<fs::path>& skip) {
    std::error_code ec;
    for (const auto& other : skip)
        if (fs::equivalent(path, other, ec)) return true;
    return false;
}

}  // namespace

std::string UnpublishableReason(const std::string& slashPath) {
    if (!IsValidUtf8(slashPath)) return "its name is not UTF-8";
    // The launcher reads manifest lines of up to 4094 bytes; leave room for
    // the attributes and XML escapes.
    if (slashPath.size() > kLongestPath) return "its path is longer than " + std::to_string(kLongestPath) + " bytes";
    for (unsigned char c : slashPath) {
        if (c < 0x20 || c == 0x7f) return "its name holds a control character";
        if (c == '\\') return "its name holds a backslash";
        if (c == '*') return "its name holds a \"*\"";
    }
    return {};
}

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
            if (entry.is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (!entry.is_regular_file(ec)) continue;
        if (entry.path().filename() == kStampFileName) {
            std::fprintf(stderr, "vorn-publish: leaving out %s (the launcher's update stamp)\n",
                         entry.path().c_str());
            continue;
        }
        const std::string slashPath = entry.path().lexically_relative(gameDir).generic_string();
        if (auto reason = UnpublishableReason(slashPath); !reason.empty())
            throw PublishError("cannot publish " + entry.path().string() + ": " + reason);
        files.push_back(GameFile{slashPath, entry.path(), entry.file_size(ec)});
    }
    std::sort(files.begin(), files.end(),
              [](const GameFile& a, const GameFile& b) { return a.slashPath < b.slashPath; });

    // The launcher treats paths as case-blind: two of them differing only in
    // case would leave one file never installed.
    std::map<std::string, std::string> byLowerCase;
    for (const auto& file : files) {
        auto [it2, inserted] = byLowerCase.emplace(AsciiLower(file.slashPath), file.slashPath);
        if (!inserted)
            throw PublishError("cannot publish both " + it2->second + " and " + file.slashPath +
                               ": the launcher does not tell paths apart by letter case");
    }
    return files;
}

}  // namespace vorn::publish
