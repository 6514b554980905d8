#pragma once
// The windowed launcher's front end.

namespace vorn {

// The windowed launcher: both windows, the first pass, the event loop.
int RunWindowed(int argc, char** argv);

}  // namespace vorn
