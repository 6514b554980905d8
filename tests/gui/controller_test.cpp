// The foreground's controller: what it hands to each pass, Full check,
// Start, Close.
#include <algorithm>
#include <gtest/gtest.h>

#include "settings/settings.h"
#include "frontends/windowed/skin_widgets.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "tests/gui/gui_rig.h"

namespace vorn::test {
namespace {

class Controller : public ::testing::Test {
protected:
    void SetUp() override {
        fg = rig.MakeForeground();
        ASSERT_TRUE(rig.WaitForPass(*fg));
    }
    void TearDown() override { fg.reset(); }

    GuiRig rig;
    std::unique_ptr<SkinForm> fg;
};

TEST_F(Controller, FirstPassGetsTheWindowsControlsAndSettings) {
    const DownloadSettings& s = fg->Pass()->Settings();
    EXPECT_EQ(s.address, CurrentSettings.updateAddress);
    EXPECT_EQ(s.gamePath, u"game\\run.sh");
    EXPECT_FALSE(s.fullCheck);
    EXPECT_FALSE(s.connection.skipPeerCheck);
    EXPECT_FALSE(s.connection.skipHostCheck);
    EXPECT_EQ(s.controls.texts, &fg->CurrentTexts());
    EXPECT_EQ(fg->Pass()->StampTarget(), &CurrentSettings.updateStamp);
    EXPECT_TRUE(s.passEnded);

    // Each handle reaches the control the form names for it.
    s.controls.statusLabel->SetCaption(u"status");
    s.controls.statusLabel->SetTag(-4);
    s.controls.transferLabel->SetCaption(u"1 MB");
    s.controls.speedLabel->SetCaption(u"2 MB/s");
    s.controls.fileBar->SetMax(7);
    s.controls.totalBar->SetMax(9);
    s.controls.totalBar->SetPosition(3);
    s.controls.startButton->SetEnabled(false);
    s.controls.checkButton->SetEnabled(false);
    EXPECT_EQ(fg->lblStatus->text(), "status");
    EXPECT_EQ(fg->Controller().Controls().Label("lblStatus").Tag(), -4);
    EXPECT_EQ(s.controls.statusLabel->Caption(), u"status");
    EXPECT_EQ(fg->downloadStatus->text(), "1 MB");
    EXPECT_EQ(fg->speedStatus->text(), "2 MB/s");
    EXPECT_EQ(fg->file_progress->Max(), 7);
    EXPECT_EQ(fg->total_progress->Max(), 9);
    EXPECT_EQ(s.controls.totalBar->Position(), 3);
    EXPECT_FALSE(fg->StartBtn->Enabled());
    EXPECT_FALSE(fg->FullCheckBtn->Enabled());
}

TEST_F(Controller, PassEndsWithStatusFullBarsAndButtonsEnabled) {
    EXPECT_EQ(fg->Pass()->Outcome(), PassOutcome::FilesCurrent);
    EXPECT_EQ(fg->lblStatus->text(), "All files are up to date");
    EXPECT_EQ(fg->Controller().Controls().Label("lblStatus").Tag(), 7);
    EXPECT_EQ(fg->total_progress->Position(), fg->total_progress->Max());
    EXPECT_TRUE(fg->downloadStatus->isHidden());
    EXPECT_TRUE(rig.boxes.Boxes().empty());
}

TEST_F(Controller, FullCheckDisablesBothButtonsAndRunsAFullPass) {
    const UpdatePass* first = fg->Pass();
    fg->Controller().FullCheckBtnClick();
    // The window thread has not served the pass yet: the buttons are off.
    EXPECT_FALSE(fg->StartBtn->Enabled());
    EXPECT_FALSE(fg->FullCheckBtn->Enabled());
    ASSERT_NE(fg->Pass(), first);
    EXPECT_TRUE(fg->Pass()->Settings().fullCheck);
    EXPECT_EQ(fg->Pass()->Settings().controls.statusLabel, fg->Controller().PassSettings(false).controls.statusLabel);
    ASSERT_TRUE(rig.WaitForPass(*fg));
    EXPECT_EQ(fg->Pass()->Outcome(), PassOutcome::FilesCurrent);
    EXPECT_EQ(rig.server.Requests().size(), 2u);  // one manifest per pass
}

TEST_F(Controller, CloseEndsTheProcessWithZero) {
    try {
        fg->Controller().CloseBtnClick();
        FAIL() << "Close returned";
    } catch (const platform::ProcessExitRequest& exit) {
        EXPECT_EQ(exit.code, 0);
    }
}

// The end of a pass ends the windowed launcher only after a self-update
// (it closes normally); after any other end the window stays.
TEST_F(Controller, OnlyASelfUpdateEndsTheLauncher) {
    for (const PassOutcome outcome :
         {PassOutcome::FilesCurrent, PassOutcome::Failed, PassOutcome::Stopped, PassOutcome::FetchFailed}) {
        EXPECT_NO_THROW(WindowedPassEnded(outcome));
        EXPECT_FALSE(rig.proc.quitRequested);
    }
    WindowedPassEnded(PassOutcome::SelfUpdating);
    EXPECT_TRUE(rig.proc.quitRequested);
    EXPECT_TRUE(rig.boxes.Boxes().empty());
}

// A pass whose fetch fails shows its box, and the window stays: the status
// says what happened, Full check is the retry, and Start stays off while the
// game is not installed.
TEST(FailedFetch, LeavesTheWindowWithFullCheckAsTheRetry) {
    GuiRig rig;
    rig.server.Put("files.xml", "<files><normal path=\"gone.txt\" hash=\"" + Md5Hex("gone") + "\" size=\"" +
                                    std::to_string(Bz2("gone").size()) + "\" timestamp=\"4059000000000000\"/></files>");
    auto fg = rig.MakeForeground();
    ASSERT_TRUE(rig.WaitForPass(*fg));
    EXPECT_EQ(fg->Pass()->Outcome(), PassOutcome::FetchFailed);
    ASSERT_EQ(rig.boxes.Boxes().size(), 1u);
    EXPECT_EQ(rig.boxes.Boxes()[0].caption.rfind("Unable to download...", 0), 0u) << rig.boxes.Boxes()[0].caption;
    EXPECT_EQ(fg->lblStatus->text(), "Could not update files");
    EXPECT_TRUE(fg->downloadStatus->isHidden());  // no figures of a transfer that is over
    EXPECT_TRUE(fg->FullCheckBtn->Enabled());
    EXPECT_FALSE(fg->StartBtn->Enabled());  // game\run.sh is not there

    // The server is put right: Full check brings the files up to date.
    rig.server.Put("files.xml", "<files></files>");
    rig.boxes.Clear();
    fg->Controller().FullCheckBtnClick();
    ASSERT_TRUE(rig.WaitForPass(*fg));
    EXPECT_EQ(fg->Pass()->Outcome(), PassOutcome::FilesCurrent);
    EXPECT_EQ(fg->lblStatus->text(), "All files are up to date");
    EXPECT_TRUE(rig.boxes.Boxes().empty());
}

// The launcher's form starts its first pass once it has painted, so that the
// pass's start does not hold the form back; a form that is never painted
// still gets its pass, a moment later.
TEST(PassStart, AfterTheFirstPaintOrAMomentLater) {
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "never painted");
        GuiRig rig;
        auto fg = std::make_unique<SkinForm>(nullptr, FormOptions{.newsView = false, .passAfterFirstPaint = true});
        fg->FormCreate();
        EXPECT_EQ(fg->Pass(), nullptr);
        if (shown) fg->show();
        ASSERT_TRUE(rig.WaitForPass(*fg));
        EXPECT_EQ(fg->Pass()->Outcome(), PassOutcome::FilesCurrent);
    }
}

TEST(PassStart, AddressWithoutSlashShowsItsBoxAndEndsTheLauncherWithOne) {
    GuiRig rig;
    CurrentSettings.updateAddress = u"http://127.0.0.1:1";
    try {
        Guarded([&] { rig.MakeForeground(); });  // as the windowed launcher creates it
        FAIL() << "the launcher went on";
    } catch (const platform::ProcessExitRequest& exit) {
        EXPECT_EQ(exit.code, 1);
    }
    ASSERT_EQ(rig.boxes.Boxes().size(), 1u);
    EXPECT_EQ(rig.boxes.Boxes()[0].caption, "Error");
    EXPECT_EQ(rig.boxes.Boxes()[0].text, "Address is not ending with \"/\"! (Did you use Setwright?)");
    EXPECT_EQ(rig.boxes.Boxes()[0].icon, platform::Icon::Error);
    EXPECT_TRUE(rig.server.Requests().empty());
}

// Start closes the main form; a stand-in backdrop shows that it did.
class StartButton : public Controller {
protected:
    void SetUp() override {
        Controller::SetUp();
        backdrop = std::make_unique<SkinForm>(nullptr, FormOptions{.newsView = false});
        MainForm = backdrop.get();
        backdrop->show();
    }
    void TearDown() override {
        backdrop.reset();
        Controller::TearDown();
    }
    // The game path as the settings write it: relative to the launcher's folder, with "\".
    static std::u16string SettingsPathTo(const std::filesystem::path& file) {
        std::string relative = std::filesystem::relative(file, platform::ExecutableFolder()).string();
        std::replace(relative.begin(), relative.end(), '/', '\\');
        return FromUtf8(relative);
    }
    std::unique_ptr<SkinForm> backdrop;
};

TEST_F(StartButton, RunsTheGameProgramAndClosesTheLauncher) {
    TempDir dir;
    const auto game = dir.Path() / "my game" / "run game.sh";
    const auto marker = dir.Path() / "started";
    std::filesystem::create_directories(game.parent_path());
    WriteFile(game, "#!/bin/sh\necho \"$0\" > '" + marker.string() + "'\n");
    std::filesystem::permissions(game, std::filesystem::perms(0644));  // as unpacked: not executable
    CurrentSettings.gamePath = SettingsPathTo(game);
    fg->Controller().StartBtnClick();
    EXPECT_FALSE(backdrop->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(marker) && !ReadFile(marker).empty(); }));
    EXPECT_NE(ReadFile(marker).find("run game.sh"), std::string::npos);  // blanks did not split the path
    EXPECT_TRUE((std::filesystem::status(game).permissions() & std::filesystem::perms::owner_exec) !=
                std::filesystem::perms::none);
}

// A game that is missing or will not run is said so, with its path, and the
// launcher stays open instead of closing as if the game had started.
TEST_F(StartButton, GameThatIsMissingOrCannotStartIsSaidAndTheLauncherStaysOpen) {
    TempDir dir;
    const auto notAProgram = dir.Path() / "game.txt";
    WriteFile(notAProgram, "a text, not a program");  // not executable, and not made so
    struct Case {
        std::u16string gamePath;
        std::string text;
    } cases[] = {
        {u"no\\such\\game", "The game is not installed:\n"},
        {SettingsPathTo(notAProgram), "The game could not start:\n"},
    };
    for (auto& c : cases) {
        rig.boxes.Clear();
        CurrentSettings.gamePath = c.gamePath;
        c.text += GameProgramPath(platform::ExecutableFolder(), c.gamePath).lexically_normal().string();
        fg->Controller().StartBtnClick();
        EXPECT_TRUE(backdrop->isVisible());
        ASSERT_EQ(rig.boxes.Boxes().size(), 1u);
        EXPECT_EQ(rig.boxes.Boxes()[0].caption, "Error");
        EXPECT_EQ(rig.boxes.Boxes()[0].text.rfind(c.text, 0), 0u) << rig.boxes.Boxes()[0].text;
    }
}

// After a pass, Start looks ready only when the game program is there; Full
// check is always ready, so the player can try again.
TEST(StartReady, OnlyWhenTheGameIsThere) {
    GuiRig rig;
    TempDir dir;
    const auto game = dir.Path() / "game.sh";
    std::string relative = std::filesystem::relative(game, platform::ExecutableFolder()).string();
    std::replace(relative.begin(), relative.end(), '/', '\\');
    CurrentSettings.gamePath = FromUtf8(relative);
    CurrentSettings.updateAddress = u"http://127.0.0.1:1/";  // a failed first pass, in an empty folder
    auto fg = rig.MakeForeground();
    ASSERT_TRUE(rig.WaitForPass(*fg));
    EXPECT_FALSE(fg->StartBtn->Enabled());
    EXPECT_TRUE(fg->FullCheckBtn->Enabled());

    WriteFile(game, "#!/bin/sh\n");
    rig.boxes.Clear();
    fg->Controller().FullCheckBtnClick();
    ASSERT_TRUE(rig.WaitForPass(*fg));
    EXPECT_TRUE(fg->StartBtn->Enabled());
}

TEST(Bars, EmptyBeforeTheFirstPassAndAfterAFailedOne) {
    GuiRig rig;
    CurrentSettings.updateAddress = u"http://127.0.0.1:1/";  // nobody answers
    auto fg = rig.MakeForeground();
    // The pass has started, but the window thread has not served it yet.
    EXPECT_EQ(fg->total_progress->Position(), 0);
    ASSERT_TRUE(rig.WaitForPass(*fg));
    EXPECT_EQ(fg->Pass()->Outcome(), PassOutcome::Failed);
    EXPECT_EQ(fg->total_progress->Position(), 0);
    EXPECT_EQ(fg->lblStatus->text(), "Could not update files");
    ASSERT_EQ(rig.boxes.Boxes().size(), 1u);
    EXPECT_NE(rig.boxes.Boxes()[0].text.find("http://127.0.0.1:1/files.xml"), std::string::npos);
}

TEST_F(Controller, LongStatusIsDrawnElidedInTheMiddleAndKeptWhole) {
    const QString path = "data\\textures\\walls\\castle_gate_north_tower\\ember_throne_castle_gate_tower_"
                         "north_wing_diffuse_highres.dds";
    fg->lblStatus->setText("Downloading " + path);
    EXPECT_EQ(fg->lblStatus->text(), "Downloading " + path);
    const QString shown = ShownCaption(*fg->lblStatus);
    EXPECT_LE(fg->lblStatus->fontMetrics().horizontalAdvance(shown), fg->lblStatus->contentsRect().width());
    EXPECT_TRUE(shown.startsWith("Downloading ")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("highres.dds")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    fg->lblStatus->setText("All files are up to date");
    EXPECT_EQ(ShownCaption(*fg->lblStatus), "All files are up to date");
}

TEST(WindowDestruction, WaitsForARunningPassThatStillCallsTheWindow) {
    GuiRig rig;
    // The manifest arrives slowly: the pass is mid-transfer, calling into the
    // window thread, when the window goes.
    rig.server.Script("files.xml", HttpServer::Reply::Pieces(8, std::chrono::milliseconds(100)));
    auto fg = rig.MakeForeground();
    ASSERT_TRUE(WaitUntil([&] { return !rig.server.Requests().empty(); }));
    ASSERT_TRUE(fg->PassRunning());
    UpdatePass* pass = fg->Pass();
    fg.reset();  // returns only once the pass has ended; no deadlock
    (void)pass;
    EXPECT_TRUE(rig.boxes.Boxes().empty());
}

TEST(GameProgram, LauncherFolderPlusGamePathWithSlashes) {
    EXPECT_EQ(GameProgramPath("/opt/vorn/", u"bin\\game.x86_64").string(), "/opt/vorn/bin/game.x86_64");
    EXPECT_EQ(GameProgramPath("/opt/vorn/", u"game").string(), "/opt/vorn/game");
}

TEST(GameProgram, TheLauncherItselfIsNeverStarted) {
    EXPECT_TRUE(IsLoadedModule(platform::Process().ExePath()));
    TempDir dir;
    const auto other = dir.Path() / "game";
    WriteFile(other, "#!/bin/sh\n");
    EXPECT_FALSE(IsLoadedModule(other));
}

TEST(BuildLinks, DefaultsAreSetAndAccountIsEmpty) {
    const LinkSettings& links = BuildLinks();
    EXPECT_FALSE(links.instagramLink.empty());
    EXPECT_FALSE(links.facebookLink.empty());
    EXPECT_FALSE(links.websiteLink.empty());
    EXPECT_FALSE(links.discordLink.empty());
    EXPECT_TRUE(links.accountLink.empty());
}

TEST(BuildLinks, LinksStoredBySetwrightReplaceTheBuildsOwn) {
    const LinkSettings defaults = BuildLinks();
    LinkFields own;
    own.discord = u"https://discord.example.org/invite/own";
    own.account = u"https://example.org/account";
    platform::SetExecutableResources(platform::ResourceArchive(
        {{platform::ResourceKey{platform::ResourceType::RcData, std::string(LinksResourceName)},
          EncodeLinkFields(own)}}));
    const LinkSettings links = BuildLinks();
    platform::SetExecutableResources(platform::ResourceArchive());
    EXPECT_EQ(links.discordLink, "https://discord.example.org/invite/own");
    EXPECT_EQ(links.accountLink, "https://example.org/account");
    EXPECT_EQ(links.instagramLink, defaults.instagramLink);  // empty: the build's own
    EXPECT_EQ(links.websiteLink, defaults.websiteLink);
}

}  // namespace
}  // namespace vorn::test
