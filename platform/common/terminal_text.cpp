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

}  // namespace platform
