/*
 * Converts text between UTF-8 and UTF-16, reads hex digests and switches a file entry between its
 * download forms. ToUtf8 and FromUtf8 convert text of any length and turn malformed input into
 * U+FFFD instead of failing. Utf8ToWide and WideToUtf8 build on them, but cut long results at a
 * character boundary and show the player a warning.
 */
#include "core/entry.h"

#include "platform/utf8.h"

namespace vorn {
namespace {

// Longest results of the two limited conversions (their buffers hold one more
// unit for the terminating zero).
constexpr std::size_t kWideLimit = 8191;
constexpr std::size_t kUtf8Limit = 4095;

void WarnTooLong(const std::string& utf8Text) {
    Show({"Too long: \"" + utf8Text + "\"", "Warning", platform::Icon::Warning});
}

bool IsLeadSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsTrailSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

InternalError::InternalError(const std::string& call, const char* unit, int line)
    : EngineError("Internal error: " + call + " failed (" + unit + ", line " + std::to_string(line) + ")") {}

// Accepts exactly 32 hex digits in either case, high digit first: "1f" becomes 1 * 16 + 15 = 31.
// Any other length or character gives no digest.
std::optional<Digest> DigestFromHex(std::string_view text) {
    if (text.size() != 32) return std::nullopt;
    Digest d{};
    for (std::size_t i = 0; i < 16; ++i) {
        const int hi = HexValue(text[2 * i]);
        const int lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        d[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return d;
}

void ParseHash(File& entry, const std::string& text) {
    const std::optional<Digest> d = DigestFromHex(text);
    // Thrown before the assignment, so a bad text leaves the entry's hash as it was.
    if (!d) throw EngineError("Invalid hash: " + text);
    entry.hash = *d;
}

void UseObject(File& entry, ObjectForm form, std::int64_t objectSize) {
    // A negative bzsize means the bzip2 size is not saved yet. The first call must save it before
    // size is overwritten below, so that a later switch back to Bzip2 can restore it.
    if (entry.bzsize < 0) entry.bzsize = entry.size;
    entry.form = form;
    entry.size = form == ObjectForm::Bzip2 ? entry.bzsize : objectSize;
}

void UseWholeObject(File& entry) {
    // Without a positive zsize the entry falls back to bzip2, where the 0 passed as object size is
    // ignored.
    if (entry.zsize > 0) UseObject(entry, ObjectForm::Zstd, entry.zsize);
    else UseObject(entry, ObjectForm::Bzip2, 0);
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A valid pair takes two units, the second consumed by ++i: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = 0x1F600.
        if (IsLeadSurrogate(c) && i + 1 < text.size() && IsTrailSurrogate(text[i + 1]))
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (IsLeadSurrogate(c) || IsTrailSurrogate(c))
            c = 0xFFFD;  // unpaired
        platform::AppendUtf8(c, out);
    }
    return out;
}

std::u16string FromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // The loop has no increment of its own; this call moves i forward.
        std::int32_t c = platform::NextCodePoint(text, i);
        if (c < 0) c = 0xFFFD;
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

std::u16string Utf8ToWide(const std::string& text) {
    std::u16string wide = FromUtf8(text);
    if (wide.size() < kWideLimit) return wide;
    std::size_t cut = kWideLimit;
    if (IsLeadSurrogate(wide[cut - 1])) --cut;  // never split a surrogate pair
    wide.resize(cut);
    WarnTooLong(text);
    return wide;
}

std::string WideToUtf8(const std::u16string& text) {
    std::string utf8 = ToUtf8(text);
    if (utf8.size() < kUtf8Limit) return utf8;
    // With exactly 4095 bytes, utf8[cut] is the string's terminating zero, so the read stays valid
    // and nothing is removed.
    std::size_t cut = kUtf8Limit;
    // Back up to the start of the sequence that the limit would split.
    while (cut > 0 && platform::IsUtf8Trail(static_cast<std::uint8_t>(utf8[cut]))) --cut;
    utf8.resize(cut);
    WarnTooLong(ToUtf8(text));
    return utf8;
}

}  // namespace vorn
