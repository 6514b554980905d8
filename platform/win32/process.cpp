// The running process as Windows tells it.
#include <malloc.h>
#include <windows.h>
#include <psapi.h>

#include <set>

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

void LowerThisThreadsPriority() { ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

void ReleaseFreeMemory() { ::_heapmin(); }

std::vector<std::filesystem::path> LoadedModuleFiles() {
    std::vector<HMODULE> modules(256);
    DWORD needed = 0;
    for (;;) {
        const auto bytes = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
        if (!::EnumProcessModules(::GetCurrentProcess(), modules.data(), bytes, &needed)) return {};
        if (needed <= bytes) break;
        modules.resize(needed / sizeof(HMODULE));  // more were loaded meanwhile: ask again
    }
    modules.resize(needed / sizeof(HMODULE));
    std::vector<std::filesystem::path> files;
    std::set<std::wstring> seen;
    for (HMODULE module : modules) {
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD length = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
            if (length == 0) path.clear();
            if (length < path.size()) {
                path.resize(length);
                break;
            }
            path.resize(path.size() * 2);
        }
        if (!path.empty() && seen.insert(path).second) files.emplace_back(path);
    }
    return files;
}

}  // namespace platform
