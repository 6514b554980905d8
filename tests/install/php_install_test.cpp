// A whole installation: a game published with vorn-publish, served by the
// reference download.php under `php -S`, installed by the built launcher.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sys/wait.h>

#include "platform/zstd.h"
#include "tests/publish/support/publish_test_support.h"

namespace vorn::install::test {
namespace {

using namespace vorn::publish::testing;

const std::string kBin = VORN_BINARY_DIR;

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Every regular file below `root`, by relative path, with its content.
std::map<std::string, std::string> Tree(const fs::path& root, const std::set<std::string>& skip = {}) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string rel = fs::relative(e.path(), root).string();
        if (!skip.count(rel)) files[rel] = ReadFile(e.path());
    }
    return files;
}

class PhpInstall : public ::testing::Test {
protected:
    TempDir work;
    fs::path source = work.Path() / "game-source";
    fs::path site = work.Path() / "site";
    fs::path game = work.Path() / "game";

    void SetUp() override {
        WriteFile(source / "bin" / "game", "#!/bin/sh\necho VORN\n");
        WriteFile(source / "data" / "maps" / "town one.dat", std::string(200000, 'm'));
        WriteFile(source / "data" / "ünïcode" / "café.txt", "crème brûlée\n");
        WriteFile(source / "data" / "salt & pepper.txt", "seasoning\n");
        for (int i = 0; i < 40; ++i)
            WriteFile(source / "sound" / ("clip " + std::to_string(i) + ".ogg"), RandomBytes(3000 + 97 * i, i));
        WriteFile(source / "video" / "intro.bin", RandomBytes(9800 * 1024, 7));  // a large object: fetched alone
        Publish();
        fs::create_directories(game);
        fs::copy_file(kBin + "/vorn-launcher", game / "vorn-launcher");
    }

    void Publish() {
        const auto r = RunPublish({"--critical", "bin/*", source.string(), site.string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }

    void Configure(const std::string& address) {
        const auto r = RunProgram({kBin + "/setwright", (game / "vorn-launcher").string(), "--update-address", address,
                                   "--game-path", "bin/game", "--skip-shortcut", "1"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }

    CommandResult Launch(const std::string& args = "--headless") {
        const auto out = work.Path() / "launcher-output.txt";
        const int status = std::system(("cd " + Quote(game.string()) + " && timeout 300 ./vorn-launcher " + args +
                                        " > " + Quote(out.string()) + " 2>&1")
                                           .c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out)};
    }

    std::map<std::string, std::string> Installed() { return Tree(game, {"vorn-launcher", "bin/data.dat"}); }
};

// A folder for LOCPATH that holds these UTF-8 locales, compiled from the
// system's locale sources (the `locales` package) once per build folder, so
// that no system setting is needed.
fs::path CompiledLocales(const std::vector<std::string>& names) {
    const fs::path folder = kBin + "/test-locales";
    fs::create_directories(folder);
    auto works = [&](const std::string& name) {
        ScopedEnv path("LOCPATH", folder.string());
        ScopedEnv all("LC_ALL", name + ".UTF-8");
        const CommandResult r = RunProgram({"locale", "charmap"});
        return r.exitCode == 0 && r.output == "UTF-8\n";
    };
    for (const auto& name : names) {
        if (works(name)) continue;
        RunProgram({"localedef", "-i", name, "-f", "UTF-8", (folder / (name + ".UTF-8")).string()});
        EXPECT_TRUE(works(name)) << "the locale " << name << ".UTF-8 could not be compiled into " << folder;
    }
    return folder;
}

// Whether two names are one file must not depend on the player's locale:
// Danish collation takes "aa" for "å", Turkish casing pairs "ı" with "I",
// and collation takes a fullwidth "Ａ" for "a"; case folding does none of that.
// Published and installed under each locale, every file arrives.
TEST_F(PhpInstall, EveryLocaleTellsTheSameFilesApart) {
    const std::vector<std::string> locales = {"en_US", "da_DK", "tr_TR"};
    const fs::path compiled = CompiledLocales(locales);
    for (const char* name :
         {"aa.txt", "\u00e5.txt", "\u0131.txt", "i.txt", "\u0130.txt", "Stra\u00dfe.txt", "a.txt", "\uff21.txt"})
        WriteFile(source / "names" / name, std::string("content of ") + name);
    ScopedEnv path("LOCPATH", compiled.string());
    for (const auto& locale : locales) {
        SCOPED_TRACE(locale);
        ScopedEnv all("LC_ALL", locale + ".UTF-8");
        ScopedEnv lang("LANG", locale + ".UTF-8");
        site = work.Path() / ("site-" + locale);
        game = work.Path() / ("game-" + locale);
        Publish();
        fs::create_directories(game);
        fs::copy_file(kBin + "/vorn-launcher", game / "vorn-launcher");
        PhpServer server(site);
        Configure(server.BaseAddress());

        const CommandResult install = Launch();
        ASSERT_EQ(install.exitCode, 0) << install.output;
        EXPECT_EQ(Installed(), Tree(source));
        const CommandResult full = Launch("--headless --full-check");
        EXPECT_EQ(full.exitCode, 0) << full.output;
        EXPECT_NE(full.output.find("All files are up to date"), std::string::npos) << full.output;
        EXPECT_EQ(Installed(), Tree(source));
    }
}

#if VORN_WITH_GUI
// The windowed launcher (on Qt's offscreen platform: no display needed)
// starts, shows its windows and installs the game as the terminal's pass
// does, then keeps running until it is ended.
TEST_F(PhpInstall, TheWindowedLauncherInstallsTheGame) {
    PhpServer server(site);
    Configure(server.BaseAddress());
    const fs::path out = work.Path() / "window-output.txt";
    const fs::path stamp = game / "bin" / "data.dat";
    const std::string script = "cd " + Quote(game.string()) + " && { QT_QPA_PLATFORM=offscreen ./vorn-launcher > " +
                               Quote(out.string()) + " 2>&1 & pid=$!; for i in $(seq 600); do [ -f " +
                               Quote(stamp.string()) +
                               " ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done; sleep 0.3; "
                               "kill -0 $pid 2>/dev/null && running=1; kill $pid 2>/dev/null; wait $pid; "
                               "[ \"$running\" = 1 ]; }";
    const int status = std::system(script.c_str());
    EXPECT_EQ(status, 0) << "the window ended by itself or never finished its pass:\n" << ReadFile(out);
    EXPECT_TRUE(fs::exists(stamp)) << ReadFile(out);
    EXPECT_EQ(Installed(), Tree(source)) << ReadFile(out);
}
#endif

TEST_F(PhpInstall, EmptyFolderIsBroughtUpToDateAndThenOnlyChangesAreFetched) {
    PhpServer server(site);
    Configure(server.BaseAddress());

    CommandResult first = Launch();
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(first.output.find("Download complete, You may start the game"), std::string::npos) << first.output;
    EXPECT_EQ(Installed(), Tree(source));
    EXPECT_TRUE(fs::exists(game / "bin" / "data.dat"));
    EXPECT_NE(fs::status(game / "bin" / "game").permissions() & fs::perms::owner_exec, fs::perms::none);

    CommandResult second = Launch();
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_NE(second.output.find("All files are up to date"), std::string::npos) << second.output;
    EXPECT_EQ(second.output.find("Downloading sound"), std::string::npos);

    // A changed file gets a newer timestamp: the quick check fetches it alone.
    WriteFile(source / "sound" / "clip 3.ogg", "a new clip");
    Publish();
    CommandResult third = Launch();
    ASSERT_EQ(third.exitCode, 0) << third.output;
    EXPECT_NE(third.output.find("Downloading sound\\clip 3.ogg"), std::string::npos) << third.output;
    EXPECT_EQ(third.output.find("Downloading sound\\clip 4.ogg"), std::string::npos) << third.output;
    EXPECT_EQ(Installed(), Tree(source));

    // A damaged file is trusted by the quick check and repaired by a full one.
    WriteFile(game / "data" / "maps" / "town one.dat", "damaged");
    ASSERT_EQ(Launch().exitCode, 0);
    EXPECT_EQ(ReadFile(game / "data" / "maps" / "town one.dat"), "damaged");
    CommandResult full = Launch("--headless --full-check");
    ASSERT_EQ(full.exitCode, 0) << full.output;
    EXPECT_EQ(Installed(), Tree(source));
}

// The entry element of `manifestPath` (as files.xml escapes it) in `xml`: its start and end.
std::pair<std::size_t, std::size_t> EntryElement(const std::string& xml, const std::string& escapedPath) {
    const auto at = xml.find("path=\"" + escapedPath + "\"");
    EXPECT_NE(at, std::string::npos) << xml;
    const auto start = xml.rfind('<', at);
    return {start, xml.find('>', start)};
}

// Sets (or, with nothing, removes) an attribute of the entry of `escapedPath`.
void SetEntryAttribute(std::string& xml, const std::string& escapedPath, const std::string& name,
                       std::optional<std::string> value) {
    const auto [start, end] = EntryElement(xml, escapedPath);
    const auto at = xml.find(" " + name + "=\"", start);
    if (at != std::string::npos && at < end) {
        const auto close = xml.find('"', at + name.size() + 3);
        xml.erase(at, close + 1 - at);
    }
    if (value) xml.insert(xml.find(' ', start), " " + name + "=\"" + *value + "\"");
}

TEST_F(PhpInstall, ObjectThatUnpacksBeyondItsPublishedSizeIsStoppedAndTheFileKept) {
    PhpServer server(site);
    Configure(server.BaseAddress());
    ASSERT_EQ(Launch().exitCode, 0);

    // A small object that unpacks to far more than the manifest says, in
    // either form: the zstd object that the list names (the sound bzip2
    // object beside it then brings the file), or the bzip2 object of a list
    // from before zstd objects. Its listed size is its true length: the reply
    // is cut into objects by it. The zstd frame asks for a window that the
    // listed size allows, so that the bound on the output stops it.
    const std::string zeros(64 * 1024 * 1024, '\0');
    const std::string bombs[] = {*platform::ZstdCompressBuffer(zeros, 19, 10), Bzip2(zeros)};
    const std::string listed = ReadFile(site / "files.xml");
    for (const bool zstd : {true, false}) {
        SCOPED_TRACE(zstd ? "zstd object" : "bzip2 object");
        const std::string& bomb = bombs[zstd ? 0 : 1];
        WriteFile(site / "data" / ("salt & pepper.txt" + std::string(zstd ? ".zst" : ".bz2")), bomb);
        std::string xml = listed;
        const std::string path = "data\\salt &amp; pepper.txt";
        SetEntryAttribute(xml, path, zstd ? "zsize" : "size", std::to_string(bomb.size()));
        if (!zstd) SetEntryAttribute(xml, path, "zsize", std::nullopt);
        if (!zstd) SetEntryAttribute(xml, path, "zhash", std::nullopt);
        WriteFile(site / "files.xml", xml);
        WriteFile(game / "data" / "salt & pepper.txt", "player's copy");
        CommandResult r = Launch("--headless --full-check");
        if (zstd) {
            EXPECT_EQ(r.exitCode, 0) << r.output;
            EXPECT_EQ(ReadFile(game / "data" / "salt & pepper.txt"), "seasoning\n");
        } else {
            EXPECT_NE(r.exitCode, 0);
            EXPECT_NE(r.output.find("\"data\\salt & pepper.txt\" unpacks to more than the 10 bytes"),
                      std::string::npos)
                << r.output;
            EXPECT_EQ(ReadFile(game / "data" / "salt & pepper.txt"), "player's copy");
        }
        for (const auto& e : fs::recursive_directory_iterator(game))
            EXPECT_EQ(e.path().filename().string().find(".vorn-staged"), std::string::npos) << e.path();
    }
}

// Without its zstd object a file comes as its bzip2 object; without both,
// the pass ends with the server's "Missing" and the hint.
TEST_F(PhpInstall, MissingObjectEndsThePassWithTheHintAndKeepsTheStamp) {
    fs::remove(site / "data" / "salt & pepper.txt.zst");
    {
        PhpServer server(site);
        Configure(server.BaseAddress());
        const CommandResult r = Launch();
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(ReadFile(game / "data" / "salt & pepper.txt"), "seasoning\n");
    }
    fs::remove_all(game / "bin");
    fs::remove(game / "data" / "salt & pepper.txt");
    fs::remove(site / "data" / "salt & pepper.txt.bz2");
    PhpServer server(site);
    Configure(server.BaseAddress());
    CommandResult r = Launch();
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("Unable to download...: data\\salt & pepper.txt\nPath is case-sensitive - try to correct it."),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(game / "bin" / "data.dat"));
}

}  // namespace
}  // namespace vorn::install::test
