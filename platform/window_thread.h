#pragma once
// Calls into the window thread.
//
// Synchronize runs a function on the window thread and waits for it; Queue
// hands it over without waiting. The GUI implements both with queued Qt calls;
// headless runs and tests use DirectWindowThread, which runs the function at
// once on the calling thread (serialised, as the one window thread would be).
#include <functional>
#include <mutex>

namespace platform {

class WindowThread {
public:
    virtual ~WindowThread() = default;
    virtual void Synchronize(const std::function<void()>& call) = 0;
    virtual void Queue(std::function<void()> call) = 0;
};

class DirectWindowThread : public WindowThread {
public:
    void Synchronize(const std::function<void()>& call) override;
    void Queue(std::function<void()> call) override;

private:
    std::recursive_mutex mutex_;
};

// The port in use; defaults to a DirectWindowThread.
WindowThread& windowThread();
void SetWindowThread(WindowThread* w);  // not owned; null restores the default

}  // namespace platform
