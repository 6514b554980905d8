// The running process as Windows tells it.
#include <malloc.h>
#include <windows.h>
#include <psapi.h>

#include <set>

#include "platform/process.h"
#include "platform/resources.h"

namespace platform {

// A result as long as the buffer means the path was cut, since a complete one leaves room for its
// terminator. The buffer then doubles from 260 characters to 520, 1040 and so on; a failed call
// gives an empty path.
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

// Compares the file's PE headers with those of the running program, without loading or running it.
// Write sharing is left out, so a file that another handle holds open for writing cannot be opened
// and gives false.
bool IsProgramForThisSystem(const std::filesystem::path& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // A short read counts as failure, so a file that ends inside a header is rejected.
    auto readAt = [&](LONG offset, void* data, DWORD size) {
        DWORD got = 0;
        return ::SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
               ::ReadFile(file, data, size, &got, nullptr) && got == size;
    };
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS nt{};
    // The order matters: e_lfanew, the offset of the NT headers, means something only once the DOS
    // header has been read and its signature matched.
    const bool read = readAt(0, &dos, sizeof dos) && dos.e_magic == IMAGE_DOS_SIGNATURE && dos.e_lfanew > 0 &&
                      readAt(dos.e_lfanew, &nt, sizeof nt);
    ::CloseHandle(file);
    if (!read || nt.Signature != IMAGE_NT_SIGNATURE) return false;
    // The machine and the optional header's kind as the running program's own.
    const auto* own = reinterpret_cast<const IMAGE_DOS_HEADER*>(::GetModuleHandleW(nullptr));
    // A module handle is the address where the image is mapped, so the program's own headers are
    // read from memory.
    const auto* ownNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const char*>(own) + own->e_lfanew);
    const WORD kinds = nt.FileHeader.Characteristics;
    // DLLs carry the executable-image flag too, hence the separate test that the DLL flag is
    // absent.
    return nt.FileHeader.Machine == ownNt->FileHeader.Machine &&
           nt.OptionalHeader.Magic == ownNt->OptionalHeader.Magic && (kinds & IMAGE_FILE_EXECUTABLE_IMAGE) &&
           !(kinds & IMAGE_FILE_DLL);
}

// The path the program was started from. An update may rename the running
// file later, which is why the resources are read early, once.
std::filesystem::path ExecutableImage() { return process().ExePath(); }

void LowerThisThreadsPriority() { ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

// Returns unused C runtime heap memory to the system; live allocations are untouched.
void ReleaseFreeMemory() { ::_heapmin(); }

// Gives 0 when the system does not answer.
std::uint64_t PhysicalMemoryBytes() {
    MEMORYSTATUSEX status{};
    // The call fails unless the structure's size is filled in first.
    status.dwLength = sizeof(status);
    return ::GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

// Lists the files behind the process's modules in enumeration order, each path once; empty if the
// modules cannot be enumerated.
std::vector<std::filesystem::path> LoadedModuleFiles() {
    std::vector<HMODULE> modules(256);
    DWORD needed = 0;
    for (;;) {
        const auto bytes = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
        if (!::EnumProcessModules(::GetCurrentProcess(), modules.data(), bytes, &needed)) return {};
        // `needed` is the size for all modules, even when the array held fewer. With 8-byte
        // handles 256 entries are 2048 bytes; 300 modules need 2400, so the array grows to 300 and
        // the call is repeated.
        if (needed <= bytes) break;
        modules.resize(needed / sizeof(HMODULE));  // more were loaded meanwhile: ask again
    }
    // Drops the unused null entries at the end; a null handle would name the program itself.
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
