#include "platform/terminal_text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/utf8.h"

namespace platform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// What a terminal does with a code point; Narrow (one column) unless listed.
enum class CharClass : std::uint8_t { Narrow, Harmful, Zero, Wide };

struct CharRange {
    char32_t first;
    char32_t last;
    CharClass kind;
};

constexpr CharRange kCharRanges[] = {
#include "platform/common/terminal_text_table.inc"
};

CharClass ClassOf(std::int32_t c) {
    if (c < 0) return CharClass::Harmful;  // ill-formed UTF-8
    const auto code = static_cast<char32_t>(c);
    const auto* after = std::upper_bound(std::begin(kCharRanges), std::end(kCharRanges), code,
                                         [](char32_t value, const CharRange& r) { return value < r.first; });
    if (after == std::begin(kCharRanges) || code > (after - 1)->last) return CharClass::Narrow;
    return (after - 1)->kind;
}

// Control characters (C0, DEL, C1), line and paragraph separators and
// bidirectional controls (embeddings, overrides, isolates, marks).
bool IsHarmful(std::int32_t c) { return ClassOf(c) == CharClass::Harmful; }

// Marks and format characters take none; East Asian wide letters two.
int ColumnsOf(std::int32_t c) {
    switch (ClassOf(c)) {
        case CharClass::Zero: return 0;
        case CharClass::Wide: return 2;
        default: return 1;
    }
}

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026, one column

}  // namespace

std::string PrintableText(std::string_view utf8, LineFeeds lineFeeds) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        const std::int32_t c = NextCodePoint(utf8, i);
        if (c == '\n' && lineFeeds == LineFeeds::Keep) out += '\n';
        else if (IsHarmful(c)) out += kReplacement;
        else out.append(utf8.substr(start, i - start));
    }
    return out;
}

int DisplayColumns(std::string_view utf8) {
    int columns = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::int32_t c = NextCodePoint(utf8, i);
        columns += ColumnsOf(c);
    }
    return columns;
}

std::string FitColumns(std::string_view utf8, int columns) {
    if (columns <= 0) return {};
    if (DisplayColumns(utf8) <= columns) return std::string(utf8);
    // Room for the ellipsis; a wide letter that does not fit whole is left out.
    const int room = columns - 1;
    int used = 0;
    std::size_t end = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::int32_t c = NextCodePoint(utf8, i);
        if (used + ColumnsOf(c) > room) break;
        used += ColumnsOf(c);
        end = i;
    }
    return std::string(utf8.substr(0, end)) + std::string(kEllipsis);
}

}  // namespace platform
