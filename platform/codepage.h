#pragma once
// Text in the system's 8-bit code page (the locale's codeset, UTF-8 on
// current systems), for the places where 8-bit text meets the network.
#include <string>

namespace platform {

// UTF-16 text to the locale's codeset; characters it cannot hold become "?".
std::string ToSystemCodePage(const std::u16string& text);

// Bytes in the locale's codeset to UTF-16; undecodable bytes become U+FFFD.
std::u16string FromSystemCodePage(const std::string& bytes);

// Whether that codeset is UTF-8 (then valid UTF-8 converts unchanged).
bool SystemCodePageIsUtf8();

}  // namespace platform
