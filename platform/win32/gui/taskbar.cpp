#include "platform/win32/gui/taskbar.h"

#include <objbase.h>
#include <shobjidl.h>

namespace platform::win32 {
namespace {

class TaskbarList3 : public TaskbarProgress {
public:
    TaskbarList3(ITaskbarList3* list, HWND window) : list_(list), window_(window) {}
    ~TaskbarList3() override { list_->Release(); }
    TaskbarList3(const TaskbarList3&) = delete;
    TaskbarList3& operator=(const TaskbarList3&) = delete;

    void SetProgressState(TaskbarState state) override {
        list_->SetProgressState(window_, state == TaskbarState::Normal ? TBPF_NORMAL : TBPF_NOPROGRESS);
    }
    void SetProgressValue(std::uint64_t completed, std::uint64_t total) override {
        list_->SetProgressValue(window_, completed, total);
    }

private:
    ITaskbarList3* list_;
    HWND window_;
};

}  // namespace

std::unique_ptr<TaskbarProgress> CreateTaskbarProgress(HWND window) {
    ITaskbarList3* list = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                  IID_ITaskbarList3, reinterpret_cast<void**>(&list))) ||
        !list)
        return nullptr;
    if (FAILED(list->HrInit())) {
        list->Release();
        return nullptr;
    }
    auto progress = std::make_unique<TaskbarList3>(list, window);
    progress->SetProgressState(TaskbarState::NoProgress);
    return progress;
}

ComApartment::ComApartment()
    : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}

ComApartment::~ComApartment() {
    if (initialised_) ::CoUninitialize();
}

}  // namespace platform::win32
