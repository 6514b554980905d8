#include "platform/terminal_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace platform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool IsHarmful(UChar32 c) {
    if (c < 0) return true;  // ill-formed UTF-8
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:          // C0, DEL, C1
        case U_LINE_SEPARATOR:        // U+2028
        case U_PARAGRAPH_SEPARATOR:   // U+2029
            return true;
        default:
            return u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL);  // embeddings, overrides, isolates, marks
    }
}

int ColumnsOf(UChar32 c) {
    if (c < 0) return 1;
    const auto type = u_charType(c);
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR) return 0;
    const auto width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026, one column

}  // namespace

std::string PrintableText(std::string_view utf8, LineFeeds lineFeeds) {
    std::string out;
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c == '\n' && lineFeeds == LineFeeds::Keep) out += '\n';
        else if (IsHarmful(c)) out += kReplacement;
        else out.append(utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

int DisplayColumns(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    int columns = 0;
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        columns += ColumnsOf(c);
    }
    return columns;
}

std::string FitColumns(std::string_view utf8, int columns) {
    if (columns <= 0) return {};
    if (DisplayColumns(utf8) <= columns) return std::string(utf8);
    // Room for the ellipsis; a wide letter that does not fit whole is left out.
    const int room = columns - 1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    int used = 0;
    int32_t end = 0;
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (used + ColumnsOf(c) > room) break;
        used += ColumnsOf(c);
        end = i;
    }
    return std::string(utf8.substr(0, static_cast<std::size_t>(end))) + std::string(kEllipsis);
}

}  // namespace platform
