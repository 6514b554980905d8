// One launcher per game folder on Windows: the folder's claim and the
// message that brings the holder's window forward. Runs under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/folder_claim.h"
#include "platform/process.h"
#include "platform/win32/come_forward.h"

namespace {

namespace fs = std::filesystem;

// Checks the claim on the working folder and the message that reaches the claim's holder, with one
// process playing both sides. The claim calls take no path, so the fixture makes a temporary
// folder current before a test body runs. The second test publishes a message-only window, asks
// for it to come forward, and pumps its own queue until the window procedure has counted the
// message.
class ClaimedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vorn-claim-" + std::to_string(platform::process().Id()));
        fs::create_directories(dir_);
        before_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        // The first test ends still holding its claim; the second never takes one, so the result
        // is ignored.
        platform::ReleaseFolderClaim();
        // Windows won't remove a directory that is a process's current one, so step out first.
        fs::current_path(before_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_, before_;
};

TEST_F(ClaimedFolder, IsHeldUntilGivenUpAndThenFreeForTheNext) {
    int error = 0;
    EXPECT_EQ(platform::ClaimWorkingFolder(error), platform::ClaimOutcome::Claimed) << error;
    // Even the process that holds the claim is told HeldElsewhere.
    EXPECT_EQ(platform::ClaimWorkingFolder(error), platform::ClaimOutcome::HeldElsewhere);
    EXPECT_TRUE(platform::ReleaseFolderClaim());
    EXPECT_FALSE(platform::ReleaseFolderClaim());
    EXPECT_EQ(platform::ClaimWorkingFolder(error), platform::ClaimOutcome::Claimed) << error;
}

UINT comeForwardSeen = 0;

LRESULT CALLBACK RecordingProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == platform::win32::ComeForwardMessage()) ++comeForwardSeen;
    return ::DefWindowProcW(window, message, w, l);
}

TEST_F(ClaimedFolder, ALaterStartPostsThePublishedWindowItsMessage) {
    EXPECT_FALSE(platform::AskClaimHolderForward());  // nothing published in this folder yet
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = RecordingProcedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VornComeForwardTest";
    ::RegisterClassW(&windowClass);
    // A window for messages only: it needs no display.
    const HWND window = ::CreateWindowExW(0, windowClass.lpszClassName, L"launcher", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                          nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(platform::win32::PublishComeForwardWindow(window));
    ASSERT_TRUE(platform::AskClaimHolderForward());
    MSG message;
    // A posted message arrives only when this thread pumps its queue: up to 100 rounds with 10 ms
    // sleeps, so roughly a second before giving up.
    for (int i = 0; i < 100 && comeForwardSeen == 0; ++i) {
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
        if (comeForwardSeen == 0) ::Sleep(10);
    }
    EXPECT_EQ(comeForwardSeen, 1u);
    ::DestroyWindow(window);
    EXPECT_FALSE(platform::AskClaimHolderForward());  // a window that is gone is not asked
}

}  // namespace
