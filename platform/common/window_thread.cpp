/*
 * Gives callers one shared window thread: the installed one, or else a built-in fallback that runs
 * queued calls too at once, on the caller's thread under its mutex.
 */
#include "platform/window_thread.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<WindowThread*> installed{nullptr};
}

void DirectWindowThread::Synchronize(const std::function<void()>& call) {
    std::lock_guard lock(mutex_);
    call();
}

void DirectWindowThread::Queue(std::function<void()> call) {
    std::lock_guard lock(mutex_);
    call();
}

WindowThread& windowThread() {
    static DirectWindowThread direct;
    WindowThread* w = installed.load();
    return w ? *w : direct;
}

void SetWindowThread(WindowThread* w) { installed.store(w); }

}  // namespace platform
