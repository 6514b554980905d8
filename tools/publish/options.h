#pragma once
// The command line of vorn-publish.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorn::publish {

struct PublishOptions {
    std::vector<std::string> criticalGlobs;  // matched against "a/b.dat"
    std::vector<std::string> onceGlobs;
    std::optional<std::filesystem::path> selfFile;
    std::optional<std::filesystem::path> signingKey;  // Ed25519 private key (PEM)
    std::optional<int> expiresDays;                   // the list expires this many days after the run
    int patchHistory = 3;  // patches from the contents of this many earlier releases
    std::filesystem::path gameDir;
    std::filesystem::path outDir;
};

extern const char* const kUsage;

// Reads `vorn-publish [--critical GLOB]... [--once GLOB]... [--self FILE]
// [--signing-key KEY.pem] [--expires DAYS] [--patch-history N] GAME_DIR OUT_DIR`; "--opt=value" is accepted too. Throws UsageError.
PublishOptions ParsePublishArguments(const std::vector<std::string>& args);

// Whether a relative "/"-separated path matches any of the shell patterns.
// "*" also crosses "/", so "bin/*" covers the whole bin folder.
bool MatchesAnyGlob(const std::string& relativePath, const std::vector<std::string>& globs);

}  // namespace vorn::publish
