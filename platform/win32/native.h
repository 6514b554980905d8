#pragma once
// Helpers the Windows implementations share: handles kept in the int slots of
// the platform headers, and UTF-8 text as UTF-16 and back.
//
// Kernel handles have only 32 significant bits (64-bit Windows keeps them so
// that 32-bit processes can share them), so a HANDLE fits the `int` that the
// headers call a descriptor; INVALID_HANDLE_VALUE becomes -1, "closed".
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::win32 {

inline HANDLE AsHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd)); }
inline int AsFd(HANDLE handle) {
    return handle == nullptr || handle == INVALID_HANDLE_VALUE
               ? -1
               : static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

// Strict UTF-8 to UTF-16; none for invalid UTF-8.
std::optional<std::wstring> Widen(std::string_view utf8);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view utf16);

}  // namespace platform::win32
