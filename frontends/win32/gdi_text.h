#pragma once
// The labels' text through GDI: the launcher's own fonts registered from
// memory for this process, and single-line captions drawn in them. Text in a
// right-to-left script is drawn with a right-to-left reading order through
// GDI's complex-script path (which shapes Arabic), in a face that has its
// letters where the label's face has not.
#include <windows.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <tuple>

namespace vorn::win32 {

// A font file registered for this process only (AddFontMemResourceEx).
class PrivateFont {
public:
    // Throws std::runtime_error naming the failed call.
    explicit PrivateFont(std::span<const std::byte> file);
    ~PrivateFont();
    PrivateFont(const PrivateFont&) = delete;
    PrivateFont& operator=(const PrivateFont&) = delete;

private:
    HANDLE handle_;
};

enum class TextAlignment { Left, Right };

struct LabelStyle {
    std::wstring face;
    int pixelHeight = 11;  // character height, as a form's negative font height
    COLORREF colour = RGB(0, 0, 0);
    TextAlignment alignment = TextAlignment::Left;
    bool clearType = true;
};

// Whether the text's first letter with a direction belongs to a
// right-to-left script (Hebrew, Arabic and their presentation forms).
bool StartsRightToLeft(std::u16string_view text);

// The fonts of the labels, made once per face, size and quality.
class LabelFonts {
public:
    LabelFonts() = default;
    ~LabelFonts();
    LabelFonts(const LabelFonts&) = delete;
    LabelFonts& operator=(const LabelFonts&) = delete;

    // Draws `text` on one line into `area` of `dc`, transparently; a text
    // wider than the area is shortened in the middle with an ellipsis.
    void Draw(HDC dc, const RECT& area, std::u16string_view text, const LabelStyle& style);

private:
    HFONT Font(const std::wstring& face, int pixelHeight, bool clearType);
    // `face`, or a face that has every letter of `text` when it has not.
    std::wstring FaceFor(HDC dc, std::u16string_view text, const LabelStyle& style);

    std::map<std::tuple<std::wstring, int, bool>, HFONT> fonts_;
};

}  // namespace vorn::win32
