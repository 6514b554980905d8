#pragma once
// The seam between the launcher program and its window: the Qt front end is
// a module that the program carries as its resource WINDOW and loads only
// when the window is asked for, so that the terminal pass maps no Qt.

namespace vorn {

// The module's one export: runs the windowed launcher to its end.
inline constexpr const char* kWindowEntry = "vorn_window_main";
using WindowEntry = int (*)(int argc, char** argv);

inline constexpr const char* kWindowResource = "WINDOW";

}  // namespace vorn
