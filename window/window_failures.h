#pragma once
// How the windowed launcher reports what goes wrong, and when it ends for it.
#include <functional>
#include <string>

#include "engine/pass/update_pass.h"

namespace vorn {

// The windowed launcher's exit status for a build that cannot run.
inline constexpr int kWindowedBuildCannotRun = 1;
// Another launcher runs in the game folder; this one changed nothing.
inline constexpr int kWindowedAlreadyRunning = 6;

// Runs a handler; a failure it raises is shown here instead of unwinding
// through Qt's event loop. A build that cannot run (FailureReach::Build)
// then ends the process with 1; any other error is shown in the
// application's standard error box and the launcher goes on.
void Guarded(const std::function<void()>& handler);

// A window could not be built from the launcher's resources: throws the
// Failure that shows "Failure" captioned with the failed step.
[[noreturn]] void FailBuild(const std::string& step);

// What the end of an update pass means for the windowed launcher (called on
// the pass's thread): a self-update closes it normally; after any other end
// the window stays (a failed fetch too: see LauncherController).
void WindowedPassEnded(PassOutcome outcome);

}  // namespace vorn
