// The running process as Windows tells it.
#include <malloc.h>
#include <windows.h>

#include "platform/process.h"
#include "platform/resources.h"

namespace platform {

std::filesystem::path Process::ExePath() const {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);  // cut short: try a larger buffer
    }
}

int Process::Id() const { return static_cast<int>(::GetCurrentProcessId()); }

// The path the program was started from. An update may rename the running
// file later, which is why the resources are read early, once.
std::filesystem::path ExecutableImage() { return process().ExePath(); }

void ReleaseFreeMemory() { ::_heapmin(); }

}  // namespace platform
