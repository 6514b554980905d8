#pragma once
// A notification on the player's desktop, for what a program must say when
// it has no window to say it in.
#include <string>

namespace platform {

// Shows `summary` and `body` through the desktop's notification service
// (`notify-send` when the desktop session has it on its PATH, else `gdbus`).
// Returns at once without waiting for the notice; does nothing outside a
// graphical session or without either tool. The texts are passed as
// arguments, never through a shell.
void ShowDesktopNotice(const std::string& summary, const std::string& body);

}  // namespace platform
