// The claim on the game folder on Windows: a named kernel object whose name
// is derived from the folder's identity (its volume and file id). It exists
// while the launcher that made it holds its handle, and goes with that
// process however it ends; a handle, unlike a lock, belongs to no thread, so
// the handover may give it up from the pass's thread. Later starts find the
// holder's window in a small named mapping and post it a message.
#include "platform/folder_claim.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <optional>
#include <string>

#include "platform/win32/come_forward.h"
#include "platform/win32/error.h"
#include "platform/win32/native.h"

namespace platform {
namespace {

using win32::AsHandle;

// The working folder's identity as text; none (errno in `error`) when it cannot be told.
std::optional<std::wstring> FolderIdentity(int& error) {
    const Folder folder = Folder::Working();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!folder.IsOpen() || !::GetFileInformationByHandle(AsHandle(folder.Fd()), &info)) {
        error = win32::LastErrno();
        return std::nullopt;
    }
    wchar_t text[32];
    std::swprintf(text, 32, L"%08lx-%08lx%08lx", info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
    return std::wstring(text);
}

HANDLE& HeldClaim() {
    static HANDLE claim = nullptr;
    return claim;
}

// What the holder publishes for later starts.
struct PublishedWindow {
    std::uint64_t window;
    std::uint32_t processId;
};

std::wstring WindowMappingName(const std::wstring& identity) { return L"Local\\vorn-launcher-window-" + identity; }

}  // namespace

ClaimOutcome ClaimWorkingFolder(int& error) {
    error = 0;
    const auto identity = FolderIdentity(error);
    if (!identity) return ClaimOutcome::Failed;
    const std::wstring name = L"Local\\vorn-launcher-" + *identity;
    const HANDLE claim = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (!claim) {
        error = win32::LastErrno();
        return ClaimOutcome::Failed;
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {  // made by a launcher that still holds it
        ::CloseHandle(claim);
        return ClaimOutcome::HeldElsewhere;
    }
    HeldClaim() = claim;
    return ClaimOutcome::Claimed;
}

bool ReleaseFolderClaim() {
    HANDLE& claim = HeldClaim();
    if (!claim) return false;
    ::CloseHandle(claim);
    claim = nullptr;
    return true;
}

bool AskClaimHolderForward() {
    int error = 0;
    const auto identity = FolderIdentity(error);
    if (!identity) return false;
    const HANDLE mapping = ::OpenFileMappingW(FILE_MAP_READ, FALSE, WindowMappingName(*identity).c_str());
    if (!mapping) return false;
    PublishedWindow published{};
    if (const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof published)) {
        published = *static_cast<const PublishedWindow*>(view);
        ::UnmapViewOfFile(view);
    }
    ::CloseHandle(mapping);
    const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(published.window));
    if (!window || !::IsWindow(window)) return false;
    // This start has the player's input: it lets the holder take the foreground.
    ::AllowSetForegroundWindow(published.processId);
    return ::PostMessageW(window, win32::ComeForwardMessage(), 0, 0) != 0;
}

namespace win32 {

UINT ComeForwardMessage() {
    static const UINT message = ::RegisterWindowMessageW(L"VORN launcher: come forward");
    return message;
}

bool PublishComeForwardWindow(HWND window) {
    int error = 0;
    const auto identity = FolderIdentity(error);
    if (!identity) return false;
    // Kept open for the process's life: the mapping lives as long as a handle does.
    static HANDLE mapping = nullptr;
    if (!mapping)
        mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(PublishedWindow),
                                       WindowMappingName(*identity).c_str());
    if (!mapping) return false;
    void* view = ::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(PublishedWindow));
    if (!view) return false;
    *static_cast<PublishedWindow*>(view) = {reinterpret_cast<std::uintptr_t>(window), ::GetCurrentProcessId()};
    ::UnmapViewOfFile(view);
    return true;
}

void ComeForward(HWND window) {
    if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
    ::SetForegroundWindow(window);
}

}  // namespace win32
}  // namespace platform
