#pragma once
// The windowed launcher on Windows: the two skin windows over the window
// core, until the player closes them. Returns the process's exit status.
namespace vorn::win32 {

int RunWin32Window();

}  // namespace vorn::win32
