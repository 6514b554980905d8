#pragma once
// How the window side reports what goes wrong outside an update pass.
#include <functional>
#include <string>

namespace vorn {

// Runs a handler; an error it raises is shown by the application's error
// display instead of unwinding through Qt's event loop.
void Guarded(const std::function<void()>& handler);

// A window could not be built from the launcher's resources: shows "Failure"
// with the failed step and ends the process (1).
[[noreturn]] void FailBuild(const std::string& step);

}  // namespace vorn
