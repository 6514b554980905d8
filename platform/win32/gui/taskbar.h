#pragma once
// Progress on the launcher's taskbar button through the shell's
// ITaskbarList3. Made and used on the window thread (the pass reaches it
// through synchronous calls), which has COM initialised.
#include <windows.h>

#include <memory>

#include "platform/taskbar.h"

namespace platform::win32 {

// The taskbar list for `window`'s button; null when the system has none to
// offer (no shell, an old system). Its state starts at "no progress".
std::unique_ptr<TaskbarProgress> CreateTaskbarProgress(HWND window);

// COM for the calling thread (single-threaded apartment) while it lives.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool initialised_;
};

}  // namespace platform::win32
