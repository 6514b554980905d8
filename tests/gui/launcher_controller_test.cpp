// The controller with a view of the test's own, no widgets: what a front end
// is asked to do for creation, a pass, Start, the links and Min.
#include <QEventLoop>
#include <gtest/gtest.h>

#include <thread>

#include "settings/settings.h"
#include "tests/gui/gui_rig.h"
#include "window/form_controls.h"
#include "window/launcher_controller.h"

namespace vorn::test {
namespace {

// Each request is kept as one line of text in the order it came, so a test can compare the whole
// course of events with a single list.
class RecordingView : public LauncherView {
public:
    void Minimise() override { calls.push_back("minimise"); }
    void CloseWindows() override { calls.push_back("close"); }
    void OpenAddress(const std::string& address) override { calls.push_back("open " + address); }
    // Only the file name is recorded, since the folder is a temporary one. The reason is filled in
    // even when the start works, so only the returned value tells success from refusal.
    bool StartProgram(const std::filesystem::path& program, const std::filesystem::path&, std::string& reason) override {
        calls.push_back("start " + program.filename().string());
        reason = "refused here";
        return startWorks;
    }
    // The wait runs on a thread of its own while this one goes on serving events, which the
    // awaited work may need. The quit is queued, not called directly: if the wait ends before
    // exec() begins, the posted event is still delivered, whereas a direct quit would be lost and
    // the loop would never end.
    void WaitServingWindowThread(const std::function<void()>& wait) override {
        QEventLoop loop;
        std::thread waiter([&] {
            wait();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        waiter.join();
    }
    std::unique_ptr<TaskbarProgress> CreateTaskbar() override { return nullptr; }

    std::vector<std::string> calls;
    bool startWorks = true;
};

TEST(LauncherController, DrivesAViewOfItsOwn) {
    GuiRig rig;
    TempDir dir;
    const auto game = dir.Path() / "game.sh";
    WriteFile(game, "#!/bin/sh\n");
    // The game path is set relative to the program's folder and with backslashes, so
    // "../x/game.sh" becomes "..\x\game.sh". The controller has to turn it back into a path of
    // this system.
    std::string relative = std::filesystem::relative(game, platform::ExecutableFolder()).string();
    std::replace(relative.begin(), relative.end(), '/', '\\');
    CurrentSettings.gamePath = FromUtf8(relative);

    const FormLayout layout = LoadFormLayout("TMAINFORM");
    FormControls controls(layout);
    RecordingView view;
    LauncherController controller(controls, view);
    // The pack is empty, so what is checked next comes from the form and the texts, not from
    // pictures.
    controller.Create(ImagePack());
    EXPECT_FALSE(controls.Button("StartBtn").Enabled());
    EXPECT_EQ(controls.Label("fileProgress").Caption(), u"File Progress");
    EXPECT_TRUE(IsDragArea(controller.DragMask(), {300, 505}));  // on lblStatus
    EXPECT_TRUE(controller.WindowRegion().Contains({70, 100}));   // the news panel

    controller.StartPass(false);
    ASSERT_TRUE(WaitUntil([&] { return controller.Pass()->Outcome() != PassOutcome::Running; }));
    // Waited for separately, because the button may be enabled only by events served after the
    // outcome is set.
    ASSERT_TRUE(WaitUntil([&] { return controls.Button("StartBtn").Enabled(); }));
    EXPECT_EQ(controls.Label("lblStatus").Caption(), u"All files are up to date");

    controller.MinBtnClick();
    controller.OpenLink("file:///etc/passwd");  // not a web address: nothing opens
    controller.OpenLink("https://vorn.example.com/news");
    // The view now refuses, and its reason has to turn up in the one box that is shown.
    view.startWorks = false;
    controller.StartBtnClick();  // refused: said so, and the launcher stays
    ASSERT_EQ(rig.boxes.Boxes().size(), 1u);
    EXPECT_NE(rig.boxes.Boxes()[0].text.find("refused here"), std::string::npos);
    view.startWorks = true;
    controller.StartBtnClick();
    // The refused start is listed too, since the view was asked; "close" follows only the one that
    // worked. The file address has left no entry.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"minimise", "open https://vorn.example.com/news", "start game.sh",
                                                    "start game.sh", "close"}));

    // In Arabic, Start says so in Arabic.
    ASSERT_TRUE(controller.SwitchLanguage(100));
    EXPECT_EQ(controller.PassSettings(false).languageBase, 100);  // the pass words its own boxes in it too
    // Drops the box of the refused start, so the count of one below is for the new box alone.
    rig.boxes.Clear();
    CurrentSettings.gamePath = u"no\\such\\game";
    controller.StartBtnClick();
    ASSERT_EQ(rig.boxes.Boxes().size(), 1u);
    // rfind with position 0 can match only at the very beginning, so this tests that the box opens
    // with the Arabic words, whatever comes after the line break.
    EXPECT_EQ(rig.boxes.Boxes()[0].text.rfind("اللعبة غير مثبتة:\n", 0), 0u) << rig.boxes.Boxes()[0].text;
}

}  // namespace
}  // namespace vorn::test
