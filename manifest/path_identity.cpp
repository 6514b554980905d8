/*
 * Turns a UTF-16 path into a folded UTF-8 key, so that comparing paths becomes comparing strings.
 * AppendPathIdentity splits at separators, joins surrogate pairs and sends each code point through
 * FoldCase, which searches a constant range table; PathIdentity does the same into a fresh string.
 * The disk is not consulted.
 */
#include "manifest/path_identity.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/utf8.h"

namespace vorn {
namespace {

// Code points first..last, stride apart, fold to themselves plus offset.
struct FoldRange {
    char32_t first;
    char32_t last;
    std::uint8_t stride;
    std::int32_t offset;
};

// Must stay sorted by first and free of overlaps: FoldCase tests one range only, the last that
// starts at or before the code point.
constexpr FoldRange kFoldRanges[] = {
#include "manifest/case_fold_table.inc"
};

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

char32_t FoldCase(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    const auto* after = std::upper_bound(std::begin(kFoldRanges), std::end(kFoldRanges), c,
                                         [](char32_t value, const FoldRange& r) { return value < r.first; });
    if (after == std::begin(kFoldRanges)) return c;
    const FoldRange& range = *(after - 1);
    if (c > range.last || (c - range.first) % range.stride != 0) return c;
    return static_cast<char32_t>(static_cast<std::int64_t>(c) + range.offset);
}

// ".." stays an ordinary part, so "a/../b" and "b" differ, while "/A\.\b" gives "a/b". No "/" is
// put between text already in `out` and the first part.
void AppendPathIdentity(std::u16string_view path, std::string& out) {
    bool first = true;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        const std::u16string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == u".") continue;
        if (!first) out += '/';
        first = false;
        for (std::size_t i = 0; i < part.size(); ++i) {
            char32_t c = part[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < part.size() && part[i + 1] >= 0xDC00 && part[i + 1] <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (part[++i] - 0xDC00);
            platform::AppendUtf8(FoldCase(c), out);  // an unpaired surrogate too: no two paths share an identity
        }
    }
}

std::string PathIdentity(std::u16string_view path) {
    std::string out;
    out.reserve(path.size());
    AppendPathIdentity(path, out);
    return out;
}

}  // namespace vorn
