#pragma once
// When two manifest paths name one file, and in which order paths come: one
// fixed rule for the launcher and the publisher, on every system and in every
// locale, so that a list the publisher writes means the same to every player.
//
// A path is taken as the file layer opens it: "\" and "/" both separate
// folders, empty and "." parts are dropped, and every code point goes through
// Unicode simple case folding (letter case does not count, accents and the
// dotless i do; no locale takes part). The result, its identity, is the UTF-8
// text of those folded parts joined by "/"; two paths name one file exactly
// when their identities are equal, and paths are ordered by the code points of
// their identities (byte order of the UTF-8 text).
#include <string>
#include <string_view>

namespace vorn {

// Unicode simple case folding of one code point (CaseFolding.txt, statuses C
// and S): "A" → "a", "Ä" → "ä", "ẞ" → "ß"; "İ" and "ı" stay as they are.
char32_t FoldCase(char32_t c);

// Appends the identity of `path` (UTF-16; an unpaired surrogate counts as
// its own code point) to `out`.
void AppendPathIdentity(std::u16string_view path, std::string& out);
std::string PathIdentity(std::u16string_view path);

}  // namespace vorn
