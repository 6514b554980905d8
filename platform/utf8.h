#pragma once
// UTF-8 read one code point at a time, by Unicode's rules for well-formed
// text: no overlong forms, no surrogates, nothing beyond U+10FFFF; and
// written one code point at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Marks an ill-formed sequence.
inline constexpr std::int32_t kIllFormed = -1;

// The code point that starts at `text[i]`, `i` moved past it; kIllFormed for
// an ill-formed sequence, `i` then moved past its longest start that could
// have begun a well-formed one (at least one byte), so that each such stretch
// counts once, as U+FFFD replacement expects.
inline std::int32_t NextCodePoint(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
    const std::uint8_t lead = byte(i++);
    if (lead < 0x80) return lead;
    int trails = 0;
    std::int32_t c = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the range of the first trail byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        trails = 1, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trails = 2, c = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong below
        if (lead == 0xED) high = 0x9F;  // surrogates above
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trails = 3, c = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong below
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF above
    } else {
        return kIllFormed;
    }
    for (int n = 0; n < trails; ++n, low = 0x80, high = 0xBF) {
        if (i >= text.size() || byte(i) < low || byte(i) > high) return kIllFormed;
        c = (c << 6) | (byte(i++) & 0x3F);
    }
    return c;
}

inline bool IsUtf8Trail(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// Appends `c` (at most U+10FFFF) in UTF-8's shortest form. A surrogate is
// written as any other code point below U+10000: callers that must not
// write one replace it first.
inline void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace platform
