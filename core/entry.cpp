#include "core/entry.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace vorn {
namespace {

// Longest results of the two limited conversions (their buffers hold one more
// unit for the terminating zero).
constexpr std::size_t kWideLimit = 8191;
constexpr std::size_t kUtf8Limit = 4095;

void WarnTooLong(const std::string& utf8Text) {
    Show({"Too long: \"" + utf8Text + "\"", "Warning", platform::Icon::Warning});
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

InternalError::InternalError(const std::string& call, const char* unit, int line)
    : EngineError("Internal error: " + call + " failed (" + unit + ", line " + std::to_string(line) + ")") {}

void ParseHash(File& entry, const std::string& text) {
    if (text.size() != 32) throw EngineError("Invalid hash: " + text);
    Digest d{};
    for (std::size_t i = 0; i < 16; ++i) {
        const int hi = HexValue(text[2 * i]);
        const int lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) throw EngineError("Invalid hash: " + text);
        d[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    entry.hash = d;
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        UChar32 c;
        U16_NEXT(text.data(), i, text.size(), c);
        if (U_IS_SURROGATE(c)) c = 0xFFFD;
        char buf[4];
        int32_t n = 0;
        UBool error = false;
        U8_APPEND(reinterpret_cast<uint8_t*>(buf), n, 4, c, error);
        (void)error;  // cannot happen: the buffer holds any code point
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::u16string FromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    int32_t i = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) c = 0xFFFD;
        if (U_IS_BMP(c)) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(U16_LEAD(c));
            out.push_back(U16_TRAIL(c));
        }
    }
    return out;
}

std::u16string Utf8ToWide(const std::string& text) {
    std::u16string wide = FromUtf8(text);
    if (wide.size() < kWideLimit) return wide;
    std::size_t cut = kWideLimit;
    if (U16_IS_LEAD(wide[cut - 1])) --cut;  // never split a surrogate pair
    wide.resize(cut);
    WarnTooLong(text);
    return wide;
}

std::string WideToUtf8(const std::u16string& text) {
    std::string utf8 = ToUtf8(text);
    if (utf8.size() < kUtf8Limit) return utf8;
    std::size_t cut = kUtf8Limit;
    // Back up to the start of the sequence that the limit would split.
    while (cut > 0 && U8_IS_TRAIL(static_cast<uint8_t>(utf8[cut]))) --cut;
    utf8.resize(cut);
    WarnTooLong(ToUtf8(text));
    return utf8;
}

}  // namespace vorn
