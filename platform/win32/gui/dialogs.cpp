#include "platform/win32/gui/dialogs.h"

#include <windows.h>

#include "platform/win32/native.h"

namespace platform::win32 {
namespace {

UINT IconStyle(Icon icon) {
    switch (icon) {
    case Icon::Error: return MB_ICONERROR;
    case Icon::Warning: return MB_ICONWARNING;
    case Icon::Information: return MB_ICONINFORMATION;
    case Icon::None: break;
    }
    return 0;
}

// Invalid UTF-8 (a path from a broken list, say) still shows, with U+FFFD.
std::wstring Shown(const std::string& text) {
    if (auto wide = Widen(text)) return *wide;
    std::wstring shown;
    for (unsigned char c : text) shown += c < 0x80 ? wchar_t(c) : L'\uFFFD';
    return shown;
}

}  // namespace

void MessageBoxDialogs::MessageBox(const std::string& text, const std::string& caption, Icon icon) {
    // No owner: the box stands on its own, in front, with a taskbar button.
    ::MessageBoxW(nullptr, Shown(text).c_str(), Shown(caption).c_str(), MB_OK | MB_SETFOREGROUND | IconStyle(icon));
}

}  // namespace platform::win32
