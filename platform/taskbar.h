#pragma once
// Progress on the application's taskbar entry (or dock): the port that the
// update pass drives and the desktop's implementation (taskbar_dbus) fills.
#include <cstdint>

namespace platform {

enum class TaskbarState { NoProgress = 0, Normal = 2 };

class TaskbarProgress {
public:
    virtual ~TaskbarProgress() = default;
    virtual void SetProgressState(TaskbarState state) = 0;
    virtual void SetProgressValue(std::uint64_t completed, std::uint64_t total) = 0;
};

}  // namespace platform
