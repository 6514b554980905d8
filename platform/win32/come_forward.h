#pragma once
// The running launcher's side of "come forward" on Windows (see
// platform/folder_claim.h): its window is published for later starts in the
// same game folder, which post it ComeForwardMessage(); the window procedure
// answers that message with ComeForward(window).
#include <windows.h>

namespace platform::win32 {

// The message a later start posts to the published window (no parameters).
UINT ComeForwardMessage();

// Names `window` as the one later starts in the working folder bring forward;
// it holds until the process ends or another window is published. False when
// it could not be published (the launcher then just stays where it is).
bool PublishComeForwardWindow(HWND window);

// Restores `window` when it is minimised and brings it to the foreground.
void ComeForward(HWND window);

}  // namespace platform::win32
