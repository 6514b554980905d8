/*
 * Turns the argument list into a PublishOptions value and tests relative paths against its glob
 * lists. ParsePublishArguments makes one pass over the arguments: option values come through
 * OptionValue, which moves the loop's index when it takes the next argument, and numbers go on
 * through DaysValue or HistoryValue. Everything that is not an option is collected and must come
 * to exactly two folder names. Input that does not fit ends the parse with a UsageError, so the
 * caller gets either complete options or none.
 */
#include "tools/publish/options.h"

#include <algorithm>

#include "platform/glob.h"
#include "tools/publish/patches.h"
#include "tools/publish/publish_error.h"

namespace vorn::publish {

const char* const kUsage =
    "usage: vorn-publish [--critical GLOB]... [--once GLOB]... [--self FILE] [--signing-key KEY.pem]\n"
    "                    [--expires DAYS] [--patch-history N] GAME_DIR OUT_DIR\n"
    "  Publishes the game folder GAME_DIR as an update server folder OUT_DIR:\n"
    "  OUT_DIR/files.xml, one bzip2 object per file and download.php.\n"
    "  --critical GLOB  files always verified by their digest (repeatable)\n"
    "  --once GLOB      files fetched only when missing (repeatable)\n"
    "  --self FILE      the launcher executable, published as the self entry\n"
    "  --signing-key KEY.pem  Ed25519 private key: also writes files.xml.sig,\n"
    "                   the signature that launchers with the public key require\n"
    "  --expires DAYS   launchers with a public key refuse the list DAYS days\n"
    "                   after this run (publish again before then); default: never\n"
    "  --patch-history N  for each file that changed, patches from its contents\n"
    "                   in the last N releases (0 to 16; default 3; 0: none)\n"
    "  GLOBs are shell patterns matched against the path relative to GAME_DIR\n"
    "  with \"/\" separators; \"*\" also matches \"/\".\n";

namespace {

// Splits "--name=value" or takes the value from the next argument.
std::string OptionValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name) {
    // The caller has matched `arg` with IsOption, so a longer argument has its "=" right after the
    // name. In "--expires=30" that is index 9, and the value starts at 10. "--self=" gives an
    // empty value.
    const std::string& arg = args[i];
    if (arg.size() > name.size() && arg[name.size()] == '=') return arg.substr(name.size() + 1);
    if (i + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
    // Moving `i` keeps the parse loop from reading the value again as a folder or an option. The
    // value is taken as it stands: after "--once", even "--self" becomes the glob.
    return args[++i];
}

// The "=" belongs to the prefix test, so "--selfish" does not pass for "--self".
bool IsOption(const std::string& arg, const std::string& name) {
    return arg == name || arg.rfind(name + "=", 0) == 0;
}

// A whole number of days from 1 to 36500 (a hundred years).
int DaysValue(const std::string& text) {
    constexpr int kMostDays = 36500;
    int days = 0;
    for (char c : text) {
        // Testing `days` before the next digit is added keeps the sum from overflowing: it is at
        // most 36500 here, so at most 365009 after the step. A bad character sets it to 0, which
        // the range check below refuses, as it does for empty text.
        if (c < '0' || c > '9' || days > kMostDays) {
            days = 0;
            break;
        }
        days = days * 10 + (c - '0');
    }
    if (days < 1 || days > kMostDays)
        throw UsageError("--expires needs a whole number of days from 1 to " + std::to_string(kMostDays) + ", not \"" +
                         text + "\"");
    return days;
}

// A whole number from 0 to the most earlier releases a patch may start from.
int HistoryValue(const std::string& text) {
    // The length and digit tests come before std::stoi, so it can neither throw nor overflow. "05"
    // passes as 5, "17" is above the maximum, and "005" is too long.
    if (text.empty() || text.size() > 2 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(text) > MostPatchHistory)
        throw UsageError("--patch-history needs a whole number from 0 to " + std::to_string(MostPatchHistory) +
                         ", not \"" + text + "\"");
    return std::stoi(text);
}

}  // namespace

PublishOptions ParsePublishArguments(const std::vector<std::string>& args) {
    PublishOptions options;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument count as folder names, as does everything after "--",
        // so a folder whose name starts with "-" can be given. The empty ones are refused after
        // the loop.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (IsOption(arg, "--critical")) {
            options.criticalGlobs.push_back(OptionValue(args, i, "--critical"));
        } else if (IsOption(arg, "--once")) {
            options.onceGlobs.push_back(OptionValue(args, i, "--once"));
        } else if (IsOption(arg, "--self")) {
            if (options.selfFile) throw UsageError("--self may be given only once");
            options.selfFile = OptionValue(args, i, "--self");
        } else if (IsOption(arg, "--signing-key")) {
            if (options.signingKey) throw UsageError("--signing-key may be given only once");
            options.signingKey = OptionValue(args, i, "--signing-key");
        } else if (IsOption(arg, "--expires")) {
            if (options.expiresDays) throw UsageError("--expires may be given only once");
            options.expiresDays = DaysValue(OptionValue(args, i, "--expires"));
        } else if (IsOption(arg, "--patch-history")) {
            // This field is a plain number with a default, not an optional, so a repeated option
            // replaces the earlier value.
            options.patchHistory = HistoryValue(OptionValue(args, i, "--patch-history"));
        } else {
            throw UsageError("unknown option " + arg);
        }
    }
    if (positional.size() != 2) throw UsageError("expected GAME_DIR and OUT_DIR");
    if (positional[0].empty() || positional[1].empty()) throw UsageError("empty folder name");
    options.gameDir = positional[0];
    options.outDir = positional[1];
    return options;
}

// An empty list matches nothing, so without --critical or --once no file gets that mark.
bool MatchesAnyGlob(const std::string& relativePath, const std::vector<std::string>& globs) {
    for (const auto& glob : globs)
        if (platform::MatchesGlob(glob, relativePath)) return true;
    return false;
}

}  // namespace vorn::publish
