// A later start in the same game folder brings the running launcher's windows forward.
#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include "frontends/windowed/come_forward.h"
#include "platform/folder_claim.h"
#include "tests/gui/gui_rig.h"

namespace vorn::test {
namespace {

TEST(ComeForward, AMinimisedLauncherIsRestoredAndGetsTheKeyboardWhenALaterStartAsks) {
    const TempDir game;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(game.Path());
    QWidget backdrop, foreground;
    foreground.show();
    backdrop.showMinimized();
    int waves = 0;
    {
        const ComeForwardListener listener([&] {
            ++waves;
            BringForward(backdrop, foreground);
        });
        EXPECT_TRUE(platform::AskClaimHolderForward());
        EXPECT_TRUE(WaitUntil([&] { return waves > 0; }));
        EXPECT_FALSE(backdrop.isMinimized());
        EXPECT_TRUE(WaitUntil([&] { return foreground.isActiveWindow(); }));
    }
    // Nobody listens any more: the asking start is told so.
    EXPECT_FALSE(platform::AskClaimHolderForward());
    std::filesystem::current_path(before);
}

}  // namespace
}  // namespace vorn::test
