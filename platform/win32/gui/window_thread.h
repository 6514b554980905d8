#pragma once
// Calls into the Win32 window thread, carried by window messages.
//
// Both post a message to a message-only window of the window thread, so that
// the calls run there in the order they were made. Synchronize waits until
// its call has run; an exception is carried back to the caller. Queue
// returns at once. Either runs the function at once when the caller is the
// window thread itself.
#include <windows.h>

#include <functional>

#include "platform/window_thread.h"

namespace platform::win32 {

class MessageWindowThread : public WindowThread {
public:
    // Made on the window thread, which must serve its messages.
    MessageWindowThread();
    ~MessageWindowThread() override;
    MessageWindowThread(const MessageWindowThread&) = delete;
    MessageWindowThread& operator=(const MessageWindowThread&) = delete;

    void Synchronize(const std::function<void()>& call) override;
    void Queue(std::function<void()> call) override;

    bool OnWindowThread() const { return ::GetCurrentThreadId() == thread_; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    DWORD thread_;
    HWND window_ = nullptr;
};

// Serves the calling thread's messages until `done` holds; wakes for every
// message and at least every `pollMs`.
void ServeMessagesUntil(const std::function<bool()>& done, DWORD pollMs = 50);

}  // namespace platform::win32
