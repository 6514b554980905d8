/*
 * Reports failures in dialogs: a handler's exception is shown and execution continues, while a
 * failed build step ends the process.
 */
#include "Units/WindowFailures.h"

#include <cstdlib>
#include <exception>

#include "platform/dialogs.h"
#include "platform/process.h"

namespace vorn {

void Guarded(const std::function<void()>& handler) {
    try {
        // A thrown type not derived from std::exception still escapes.
        handler();
    } catch (const std::exception& error) {
        platform::dialogs().ShowError(error.what());
    }
}

[[noreturn]] void FailBuild(const std::string& step) {
    platform::dialogs().MessageBox("Failure", step, platform::Icon::Error);
    platform::process().RequestQuit();
    platform::process().Exit(1);
    std::abort();  // not reached: Exit does not return
}

}  // namespace vorn
