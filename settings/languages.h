#pragma once
// The launcher's languages, in the one table that says them. A language's
// texts are the string table's block from its base id, and its pictures in
// the image pack are numbered from the same base. cmake/skin.cmake reads the
// rows below to put each language's pictures into the pack: keep one row a
// line, in this form.
#include <array>

namespace vorn {

struct Language {
    int base;            // its first text id and the base of its picture numbers
    const char* suffix;  // the skin's name for it: FullCheckBtn_up_<suffix>.png
    const char* button;  // the form's button that switches to it (its tag is the base)
};

inline constexpr std::array<Language, 2> Languages{{
    {0, "en", "engBtn"},
    {100, "ar", "secondlangBtn"},
}};

// Pictures of a language, added to its base. Each large button has three in
// a row: disabled, normal (an animation strip for Start), hover.
namespace picture {
inline constexpr int FullCheckButton = 50;
inline constexpr int StartButton = 53;
}  // namespace picture

}  // namespace vorn
