// The backdrop's creation (settings, shortcut, skin), minimising together,
// and the link buttons.
#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>
#include <gtest/gtest.h>

#include "settings/settings.h"
#include "platform/resources.h"
#include "tests/gui/gui_rig.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

// Swaps only the settings entry and keeps the other resources, such as the forms a window is built
// from. With nullopt the entry is left out altogether, which is how a launcher without settings is
// set up.
void ReplaceSettings(std::optional<std::vector<std::byte>> settings) {
    std::vector<platform::ResourceArchive::Entry> kept;
    for (const auto& entry : platform::ExecutableResources().Entries())
        if (!(entry.key == platform::ResourceKey{platform::ResourceType::RcData, SettingsResourceId}))
            kept.push_back(entry);
    platform::ResourceArchive archive(std::move(kept));
    if (settings) archive.Put({platform::ResourceType::RcData, SettingsResourceId}, std::move(*settings));
    platform::SetExecutableResources(std::move(archive));
}

// Gives each test its own home folder, so the shortcut is written to a temporary desktop and not
// to that of whoever runs the tests. The rig is declared first because the two environment values
// are built from its home path; in the reverse order of destruction the variables go before the
// folder they name.
class Backdrop : public ::testing::Test {
protected:
    Backdrop()
        : homeEnv("HOME", rig.home.Path().string()),
          configEnv("XDG_CONFIG_HOME", (rig.home.Path() / "config").string()) {
        fs::create_directories(rig.home.Path() / "config");
        fs::create_directories(rig.home.Path() / "Desktop");
    }
    // The window goes while the rig and the environment still stand, and MainForm is cleared so
    // that no later test meets the address of a destroyed form.
    void TearDown() override {
        backdrop.reset();
        MainForm = nullptr;
    }
    // Follows the launcher's order: the form is built, made known as MainForm, and only then does
    // FormCreate run, which reads the settings and writes the shortcut. A test must therefore
    // place its settings before calling this.
    void Create() {
        backdrop = std::make_unique<SkinForm>(nullptr, FormOptions{.newsView = false});
        MainForm = backdrop.get();
        backdrop->FormCreate();
    }
    // The file name is the title the tests hand to SettingsResource, "VORN Test", plus ".desktop";
    // the two must change together.
    fs::path Shortcut() const { return rig.home.Path() / "Desktop" / "VORN Test.desktop"; }

    GuiRig rig;
    ScopedEnv homeEnv, configEnv;
    std::unique_ptr<SkinForm> backdrop;
};

TEST_F(Backdrop, MissingSettingsEndTheLauncherWithOne) {
    ReplaceSettings(std::nullopt);
    try {
        // The exit arrives here as an exception, so the test can look at its code and then at the
        // box. If Create returned, FAIL would leave the test at once.
        Guarded([&] { Create(); });  // as the windowed launcher runs it
        FAIL() << "the backdrop was created without settings";
    } catch (const platform::ProcessExitRequest& exit) {
        EXPECT_EQ(exit.code, 1);
    }
    ASSERT_EQ(rig.boxes.Boxes().size(), 1u);
    EXPECT_EQ(rig.boxes.Boxes()[0].text, "No settings. Please use Setwright.exe");
}

// A window is built from the form resource when it is made: a form that is
// missing or no form ends the launcher with 1 after its box.
TEST_F(Backdrop, FormThatCannotBeReadEndsTheLauncherWithOne) {
    const platform::ResourceKey form{platform::ResourceType::RcData, std::string("TMAINFORM")};
    const std::byte junk[] = {std::byte{'{'}, std::byte{'x'}};
    // The first round removes the form, so finding it fails; the second stores two bytes that are
    // no form, so finding works and loading fails. The caption of the box tells the two apart.
    for (const bool present : {false, true}) {
        // Boxes from the round before would break the count of exactly one below.
        rig.boxes.Clear();
        auto archive = platform::ExecutableResources();
        if (present) archive.Put(form, {junk, junk + 2});
        else archive.Remove(form);
        platform::SetExecutableResources(archive);
        try {
            Guarded([&] { SkinForm window(nullptr, FormOptions{.newsView = false}); });  // as the launcher makes it
            FAIL() << "the window was built";
        } catch (const platform::ProcessExitRequest& exit) {
            EXPECT_EQ(exit.code, 1);
        }
        ASSERT_EQ(rig.boxes.Boxes().size(), 1u);
        EXPECT_EQ(rig.boxes.Boxes()[0].text, "Failure");
        EXPECT_EQ(rig.boxes.Boxes()[0].caption, present ? "LoadResource" : "FindResource");
        EXPECT_TRUE(rig.proc.quitRequested);
    }
}

TEST_F(Backdrop, WritesTheShortcutToTheLauncherAtEveryStart) {
    // The second argument is the skip-shortcut setting: false here, true in the test that expects
    // the desktop to be left alone.
    ReplaceSettings(SettingsResource(rig.server.BaseUrl(), false, u"VORN Test"));
    Create();
    ASSERT_TRUE(fs::exists(Shortcut()));
    const std::string exe = platform::Process().ExePath().string();
    const std::string text = ReadFile(Shortcut());
    // The quotes around the program path are part of what is checked: they keep a path with blanks
    // in one piece.
    EXPECT_NE(text.find("Exec=\"" + exe + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Path=" + platform::ExecutableFolder() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Comment=Play VORN\n"), std::string::npos);

    fs::remove(Shortcut());
    // Destroying the window and creating a new one stands for a second start of the launcher.
    backdrop.reset();
    Create();
    EXPECT_TRUE(fs::exists(Shortcut()));  // deleted by hand: back at the next start
}

TEST_F(Backdrop, SkipShortcutLeavesTheDesktopAlone) {
    // A file already under the shortcut's name shows more than an empty desktop would: it must be
    // neither replaced nor removed.
    WriteFile(Shortcut(), "the player's own");
    ReplaceSettings(SettingsResource(rig.server.BaseUrl(), true, u"VORN Test"));
    Create();
    EXPECT_EQ(ReadFile(Shortcut()), "the player's own");
}

TEST_F(Backdrop, MinimisingHidesTheForegroundAndRestoringShowsIt) {
    Create();
    backdrop->show();
    auto foreground = rig.MakeForeground(backdrop.get());
    MainFormFG = foreground.get();
    foreground->show();
    // The foreground's first pass has to end before the click, so that the pass is not at work on
    // the window while it is hidden and shown.
    ASSERT_TRUE(rig.WaitForPass(*foreground));

    // The click goes to the foreground's controller, but it is the backdrop that becomes
    // minimised; the foreground is hidden with it and comes back when the backdrop is restored.
    foreground->Controller().MinBtnClick();
    EXPECT_TRUE(backdrop->isMinimized());
    EXPECT_FALSE(foreground->isVisible());
    backdrop->showNormal();
    EXPECT_TRUE(foreground->isVisible());
    foreground.reset();
}

// Each button opens its own link: the links resource holds fixed bytes with
// a different address per button (see tests/golden/README.md).
TEST(LinkButtons, EachButtonOpensItsOwnLink) {
    GuiRig rig;
    // A copy of the rig's resources, kept to put them back further down; the links are added to a
    // second copy.
    const platform::ResourceArchive rigResources = platform::ExecutableResources();
    platform::ResourceArchive withLinks = rigResources;
    const std::string golden = ReadFile(fs::path(VORN_SOURCE_DIR) / "tests/golden/links-resource.bin");
    withLinks.Put({platform::ResourceType::RcData, std::string(LinksResourceName)},
                  std::vector<std::byte>(reinterpret_cast<const std::byte*>(golden.data()),
                                         reinterpret_cast<const std::byte*>(golden.data()) + golden.size()));
    platform::SetExecutableResources(std::move(withLinks));
    UrlCatcher catcher("https");
    auto fg = rig.MakeForeground();
    ASSERT_TRUE(rig.WaitForPass(*fg));

    // A real click on the button: press and release over it.
    const QPointF inside(3, 3);
    // A press event lists the left button as held, while the release lists none, since by then it
    // is up. Both carry the same position inside the button, so together they count as a click.
    QMouseEvent press(QEvent::MouseButtonPress, inside, fg->ForumBtn->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, fg->ForumBtn->mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(fg->ForumBtn, &press);
    QCoreApplication::sendEvent(fg->ForumBtn, &release);
    // The other four go straight to the controller's handlers; only the forum button is tested
    // through the widget.
    fg->Controller().FbBtnClick();
    fg->Controller().WebsiteBtnClick();
    fg->Controller().AccountBtnClick();
    fg->Controller().DiscordBtnClick();
    QStringList opened;
    for (const QUrl& url : catcher.opened) opened << url.toString();
    // The addresses are compared in the order of the clicks, and each ends in its own number, so
    // two buttons with swapped links would fail here.
    EXPECT_EQ(opened, QStringList({"https://instagram.example.org/1", "https://facebook.example.org/2",
                                   "https://www.example.org/3", "https://account.example.org/4",
                                   "https://discord.example.org/5"}));

    // Without stored links the build's own apply, and it has no account address.
    platform::SetExecutableResources(rigResources);
    // The window is still the one made with the stored links, so this also shows that the link is
    // looked up at the click and not kept from the window's creation. The count stays at the five
    // opened before.
    fg->Controller().AccountBtnClick();
    EXPECT_EQ(catcher.opened.size(), 5);
}

// The link buttons open what page links may open: web addresses only. A
// launcher set up with any other link opens nothing.
TEST(LinkButtons, OnlyWebAddressesOpen) {
    // The accepted cases show that a query and a fragment are allowed and that the scheme may be
    // in capitals. Among the refused ones, a web scheme alone is not enough: an address without a
    // host, without the slashes or with a blank is turned down as well.
    const struct {
        const char* address;
        bool opens;
    } cases[] = {
        {"https://vorn.example.org/news?a=1#top", true},
        {"HTTP://vorn.example.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"smb://server/share", false},
        {"vorn-custom://run", false},
        {"mailto:team@example.org", false},
        {"https:///no-host", false},
        {"https:vorn.example.org", false},
        {"https://vorn.example.org/a b", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(IsBrowserLink(c.address), c.opens);
    }

    GuiRig rig;
    const platform::ResourceArchive rigResources = platform::ExecutableResources();
    platform::ResourceArchive withLinks = rigResources;
    // Five fields for five buttons, each with a link that must not open, so no handler can go
    // unchecked.
    LinkFields own{u"file:///etc/passwd", u"javascript:alert(1)", u"smb://server/share", u"vorn-custom://run",
                   u"https:///no-host"};
    withLinks.Put({platform::ResourceType::RcData, std::string(LinksResourceName)}, EncodeLinkFields(own));
    platform::SetExecutableResources(std::move(withLinks));
    // One catcher for each scheme used above, so that a link opened by mistake is recorded
    // whatever its kind. The https one is there for the address without a host.
    UrlCatcher web("https"), files("file"), scripts("javascript"), shares("smb"), custom("vorn-custom");
    auto fg = rig.MakeForeground();
    ASSERT_TRUE(rig.WaitForPass(*fg));
    fg->Controller().ForumBtnClick();
    fg->Controller().FbBtnClick();
    fg->Controller().WebsiteBtnClick();
    fg->Controller().AccountBtnClick();
    fg->Controller().DiscordBtnClick();
    platform::SetExecutableResources(rigResources);
    for (const UrlCatcher* catcher : {&web, &files, &scripts, &shares, &custom}) EXPECT_TRUE(catcher->opened.isEmpty());
}

}  // namespace
}  // namespace vorn::test
