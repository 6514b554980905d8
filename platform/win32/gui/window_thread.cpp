#include "platform/win32/gui/window_thread.h"

#include <exception>
#include <future>
#include <memory>

namespace platform::win32 {
namespace {

constexpr UINT kSynchronize = WM_APP + 1;
constexpr UINT kQueued = WM_APP + 2;
constexpr const wchar_t* kClassName = L"VornWindowThread";

struct SynchronousCall {
    const std::function<void()>* call;
    std::promise<void> done;  // carries the call's exception
};

void RunQueued(LPARAM lparam) {
    std::unique_ptr<std::function<void()>> call(reinterpret_cast<std::function<void()>*>(lparam));
    try {
        (*call)();
    } catch (...) {
        // A queued call has no caller left to tell; progress updates are all
        // that travel this way.
    }
}

}  // namespace

LRESULT CALLBACK MessageWindowThread::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kSynchronize) {
        auto* sync = reinterpret_cast<SynchronousCall*>(lparam);
        // An exception must not unwind through the system's dispatch.
        try {
            (*sync->call)();
            sync->done.set_value();
        } catch (...) {
            sync->done.set_exception(std::current_exception());
        }
        return 0;
    }
    if (message == kQueued) {
        RunQueued(lparam);
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

MessageWindowThread::MessageWindowThread() : thread_(::GetCurrentThreadId()) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    ::RegisterClassExW(&windowClass);  // fails harmlessly when registered already
    window_ = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
}

MessageWindowThread::~MessageWindowThread() {
    if (!window_) return;
    // Calls still queued are dropped, their functions freed; a caller still
    // waiting gets its call run.
    MSG message;
    while (::PeekMessageW(&message, window_, kSynchronize, kQueued, PM_REMOVE)) {
        if (message.message == kQueued)
            delete reinterpret_cast<std::function<void()>*>(message.lParam);
        else
            Procedure(window_, message.message, message.wParam, message.lParam);
    }
    ::DestroyWindow(window_);
}

void MessageWindowThread::Synchronize(const std::function<void()>& call) {
    if (OnWindowThread() || !window_) {
        call();
        return;
    }
    // Posted, not sent: a call made after a queued one runs after it, as the
    // system would run a sent message first.
    SynchronousCall sync{&call, {}};
    std::future<void> done = sync.done.get_future();
    if (!::PostMessageW(window_, kSynchronize, 0, reinterpret_cast<LPARAM>(&sync))) {
        call();
        return;
    }
    done.get();
}

void MessageWindowThread::Queue(std::function<void()> call) {
    if (OnWindowThread() || !window_) {
        call();
        return;
    }
    auto owned = std::make_unique<std::function<void()>>(std::move(call));
    if (::PostMessageW(window_, kQueued, 0, reinterpret_cast<LPARAM>(owned.get()))) owned.release();
}

void ServeMessagesUntil(const std::function<bool()>& done, DWORD pollMs) {
    bool quit = false;
    WPARAM quitCode = 0;
    while (!done()) {
        ::MsgWaitForMultipleObjectsEx(0, nullptr, pollMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;
                quitCode = message.wParam;
                continue;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    if (quit) ::PostQuitMessage(static_cast<int>(quitCode));  // for the loop that waits for it
}

}  // namespace platform::win32
