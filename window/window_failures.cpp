/*
 * Handlers run inside a catch that turns what they throw into message boxes, and a failure whose
 * reach is the whole build, as FailBuild throws, also ends the process.
 */
#include "window/window_failures.h"

#include <exception>

#include "core/failure.h"
#include "platform/dialogs.h"
#include "platform/process.h"

namespace vorn {

void Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const Failure& failure) {
        ShowMessages(failure);
        // Tested only after the messages are shown, since the process ends here.
        if (failure.Reach() == FailureReach::Build) {
            platform::process().RequestQuit();
            platform::process().Exit(kWindowedBuildCannotRun);
        }
    } catch (const std::exception& error) {
        platform::dialogs().ShowError(error.what());
    }
}

[[noreturn]] void FailBuild(const std::string& step) {
    throw Failure(FailureReach::Build, Message{"Failure", step, platform::Icon::Error});
}

void WindowedPassEnded(PassOutcome outcome) {
    // Only requests the quit, so the release below runs for every outcome.
    if (outcome == PassOutcome::SelfUpdating) platform::process().RequestQuit();
    platform::ReleaseFreeMemory();  // the window stays open; the pass's buffers are gone
}

}  // namespace vorn
