// The console on Windows. A console sends no signal when it is resized, so
// the width is asked again when a little time has passed since the last
// asking: cheap enough for a progress line, quick enough for a resize.
#include "platform/terminal.h"

#include <windows.h>

#include <cstdio>

namespace platform {
namespace {

constexpr ULONGLONG kAskAgainAfterMs = 250;

HANDLE Handle(Stream stream) { return ::GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }

int AskColumns(Stream stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(Handle(stream), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;  // the visible window, not the whole buffer
}

// A stream that a program of the window subsystem gets unconnected, unless
// its starter redirected it.
bool Unconnected(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) == FILE_TYPE_UNKNOWN;
}

void Connect(DWORD which, const wchar_t* device, std::FILE* stream, const wchar_t* mode) {
    const HANDLE handle = ::CreateFileW(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    ::SetStdHandle(which, handle);  // for the console calls
    std::FILE* reopened = ::_wfreopen(device, mode, stream);  // for the C library's streams
    (void)reopened;
}

}  // namespace

void UseParentConsole() {
    const bool in = Unconnected(STD_INPUT_HANDLE), out = Unconnected(STD_OUTPUT_HANDLE),
               err = Unconnected(STD_ERROR_HANDLE);
    if (!(in || out || err) || !::AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (in) Connect(STD_INPUT_HANDLE, L"CONIN$", stdin, L"r");
    if (out) Connect(STD_OUTPUT_HANDLE, L"CONOUT$", stdout, L"w");
    if (err) Connect(STD_ERROR_HANDLE, L"CONOUT$", stderr, L"w");
}

bool IsTerminal(Stream stream) {
    DWORD mode = 0;
    return ::GetConsoleMode(Handle(stream), &mode) != 0;
}

TerminalWidth::TerminalWidth(Stream stream) : stream_(stream) {
    if (!IsTerminal(stream)) return;
    columns_ = AskColumns(stream);
    seenResizes_ = static_cast<unsigned>(::GetTickCount64());
}

TerminalWidth::~TerminalWidth() = default;

// seenResizes_ holds the time (ms, wrapping) the width was last asked; 0
// columns means no console, which stays so.
int TerminalWidth::Columns() {
    if (columns_ == 0) return 0;
    const auto now = static_cast<unsigned>(::GetTickCount64());
    if (now - seenResizes_ >= kAskAgainAfterMs) {
        seenResizes_ = now;
        if (const int columns = AskColumns(stream_)) columns_ = columns;
    }
    return columns_;
}

}  // namespace platform
