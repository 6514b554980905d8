// The desktop shortcut: a freedesktop launcher file in the user's desktop folder.
#include <cstdlib>
#include <gtest/gtest.h>

#include "frontends/windowed/desktop_shortcut.h"
#include "tests/support/fake_controls.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

// The folder contains a blank to show where quoting applies: Exec is a command line and gets
// quotes, while Path and Icon are plain values and stay bare.
TEST(DesktopEntry, FileContentNamesTheLauncherAndItsFolder) {
    EXPECT_EQ(DesktopEntryText("/opt/My Games/vorn-launcher", "VORN", "/opt/My Games/", "Play VORN",
                               "/opt/My Games/vorn-launcher"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Version=1.0\n"
              "Name=VORN\n"
              "Comment=Play VORN\n"
              "Exec=\"/opt/My Games/vorn-launcher\"\n"
              "Path=/opt/My Games/\n"
              "Icon=/opt/My Games/vorn-launcher\n"
              "Terminal=false\n"
              "Categories=Game;\n");
}

// Two layers apply in order: first the quoting of an Exec argument, then the escaping of any
// string value. A single backslash in the target thus becomes two and then four, and a quote ends
// up behind two backslashes.
TEST(DesktopEntry, ExecQuotingFollowsTheDesktopEntryRules) {
    struct Case {
        std::string target;
        std::string exec;
    };
    const Case cases[] = {
        {"/a/b", "\"/a/b\""},
        {"/a b/c", "\"/a b/c\""},
        {"/a\"b", "\"/a\\\\\"b\""},     // \" then the string escape of the backslash
        {"/$HOME`x`", "\"/\\\\$HOME\\\\`x\\\\`\""},
        {"/a\\b", "\"/a\\\\\\\\b\""},   // \\ in quotes, each backslash escaped again
        {"/100%", "\"/100%%\""},        // not a field code
    };
    for (const auto& c : cases) EXPECT_EQ(QuoteExecArgument(c.target), c.exec) << c.target;
    // A line break in a name cannot start a new key.
    EXPECT_EQ(EscapeDesktopValue("a\nExec=evil"), "a\\nExec=evil");
}

TEST(DesktopEntry, WritesAnExecutableFileAndRewritesIt) {
    TempDir desktop;
    const auto written = WriteDesktopShortcut(desktop.Path(), u"/opt/vorn/vorn-launcher", u"VORN Online",
                                              u"/opt/vorn/", u"Play VORN");
    ASSERT_TRUE(written);
    // The returned path is the shortcut name plus ".desktop" inside the given folder.
    EXPECT_EQ(*written, desktop.Path() / "VORN Online.desktop");
    // The mask leaves only the read, write and execute bits to compare.
    EXPECT_EQ(fs::status(*written).permissions() & fs::perms::all, fs::perms(0755));
    const std::string text = ReadFile(*written);
    EXPECT_NE(text.find("Exec=\"/opt/vorn/vorn-launcher\"\n"), std::string::npos);
    EXPECT_NE(text.find("Path=/opt/vorn/\n"), std::string::npos);

    // Every start writes it anew: a file deleted or changed by hand comes back.
    WriteFile(*written, "changed");
    // The name is the same but the target has moved, so the check below reads the old path and
    // must find the new program in it.
    ASSERT_TRUE(WriteDesktopShortcut(desktop.Path(), u"/srv/vorn/vorn-launcher", u"VORN Online", u"/srv/vorn/",
                                     u"Play VORN"));
    EXPECT_NE(ReadFile(*written).find("Exec=\"/srv/vorn/vorn-launcher\""), std::string::npos);
}

TEST(DesktopEntry, NamesThatWouldLeaveTheDesktopAreRefused) {
    TempDir desktop;
    // The last name needs its length spelled out: built from the literal alone it would stop at
    // the zero and become "a", which is a plain name.
    const std::u16string names[] = {u"", u".", u"..", u"../VORN", u"a/b", u"/etc/VORN",
                                    std::u16string(u"a\0b", 3)};
    for (const auto& name : names) {
        EXPECT_FALSE(IsPlainShortcutName(name));
        // The writer is called directly as well, so it has to refuse these names itself and not
        // rely on its caller having asked first.
        EXPECT_FALSE(WriteDesktopShortcut(desktop.Path(), u"/x", name, u"/", u"Play VORN"));
    }
    EXPECT_TRUE(fs::is_empty(desktop.Path()));
    // Leading dots are allowed; only the whole names "." and ".." are special.
    EXPECT_TRUE(IsPlainShortcutName(u"...VORN"));
}

TEST(DesktopEntry, ALinkOfThatNameIsReplacedNotFollowed) {
    TempDir desktop, elsewhere;
    const auto outside = elsewhere.Path() / "victim";
    WriteFile(outside, "keep me");
    fs::create_symlink(outside, desktop.Path() / "VORN.desktop");
    ASSERT_TRUE(WriteDesktopShortcut(desktop.Path(), u"/x", u"VORN", u"/", u"Play VORN"));
    EXPECT_EQ(ReadFile(outside), "keep me");
    // is_symlink looks at the entry itself and not at its target, so this shows that the link is
    // gone.
    EXPECT_FALSE(fs::is_symlink(desktop.Path() / "VORN.desktop"));
}

// The user's desktop folder comes from their XDG settings.
class UserDesktop : public ::testing::Test {
protected:
    // The old values are remembered before setenv changes them, or TearDown would restore the
    // test's own. The configured folder is called Bureau so that a fixed "Desktop" would not pass,
    // and it is left for each test to create.
    void SetUp() override {
        Remember("HOME");
        Remember("XDG_CONFIG_HOME");
        setenv("HOME", home.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
        fs::create_directories(home.Path() / "config");
        WriteFile(home.Path() / "config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    }
    void TearDown() override {
        // A variable that was not set before is removed again, not left behind as an empty one.
        for (const auto& [name, value] : saved_)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
    // The value is copied because a later setenv may invalidate the pointer from getenv.
    void Remember(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    TempDir home;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(UserDesktop, ShortcutGoesToTheConfiguredDesktop) {
    fs::create_directories(home.Path() / "Bureau");
    CreateDesktopIcon(u"/opt/vorn/vorn-launcher", u"VORN", u"/opt/vorn/", u"Play VORN");
    EXPECT_TRUE(fs::exists(home.Path() / "Bureau" / "VORN.desktop"));
}

// The settings name Bureau, but nothing has created it. The call neither makes the folder nor
// falls back to Desktop, and returns without an error.
TEST_F(UserDesktop, NoDesktopFolderNoShortcut) {
    CreateDesktopIcon(u"/opt/vorn/vorn-launcher", u"VORN", u"/opt/vorn/", u"Play VORN");
    EXPECT_FALSE(fs::exists(home.Path() / "Bureau"));
    EXPECT_FALSE(fs::exists(home.Path() / "Desktop"));
}

}  // namespace
}  // namespace vorn::test
