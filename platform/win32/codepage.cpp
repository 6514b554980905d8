// The system's 8-bit code page is the process's active code page (ANSI);
// the executable's manifest makes it UTF-8 (see resources/windows/).
#include "platform/codepage.h"

#include <windows.h>

#include <climits>

namespace platform {

std::string ToSystemCodePage(const std::u16string& text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int size = static_cast<int>(text.size());
    // UTF-8 takes no default character; it writes U+FFFD for what it cannot hold.
    BOOL lossy = FALSE;
    BOOL* usedDefault = ::GetACP() == CP_UTF8 ? nullptr : &lossy;
    const char* replacement = usedDefault ? "?" : nullptr;
    const int length = ::WideCharToMultiByte(CP_ACP, 0, wide, size, nullptr, 0, replacement, usedDefault);
    std::string out(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) ::WideCharToMultiByte(CP_ACP, 0, wide, size, out.data(), length, replacement, usedDefault);
    return out;
}

std::u16string FromSystemCodePage(const std::string& bytes) {
    if (bytes.empty() || bytes.size() > INT_MAX) return {};
    const int size = static_cast<int>(bytes.size());
    // Without MB_ERR_INVALID_CHARS, undecodable bytes become U+FFFD.
    const int length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    std::u16string out(static_cast<std::size_t>(length > 0 ? length : 0), u'\0');
    if (length > 0)
        ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, reinterpret_cast<wchar_t*>(out.data()), length);
    return out;
}

bool SystemCodePageIsUtf8() { return ::GetACP() == CP_UTF8; }

}  // namespace platform
