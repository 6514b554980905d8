#pragma once
// Starts the window from its module, or says in plain words why it cannot.

namespace vorn {

// The exit status when the window cannot start because the system lacks the
// Qt 6 it needs (the terminal pass still works).
inline constexpr int kExitNoWindowToolkit = 5;

// Loads the window module and runs the window; returns the window's exit
// status, or kExitNoWindowToolkit after telling the player what to install.
int StartWindow(int argc, char** argv);

}  // namespace vorn
