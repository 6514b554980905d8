#include "frontends/win32/gdi_text.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace vorn::win32 {

PrivateFont::PrivateFont(std::span<const std::byte> file) {
    DWORD fonts = 0;
    handle_ = ::AddFontMemResourceEx(const_cast<std::byte*>(file.data()), DWORD(file.size()), nullptr, &fonts);
    if (!handle_ || fonts == 0) throw std::runtime_error("AddFontMemResourceEx");
}

PrivateFont::~PrivateFont() { ::RemoveFontMemResourceEx(handle_); }

bool StartsRightToLeft(std::u16string_view text) {
    for (const char16_t c : text) {
        if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) return true;
        const bool latin = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= 0x00C0 && c <= 0x024F) ||
                           (c >= 0x0370 && c <= 0x052F);
        if (latin) return false;
    }
    return false;
}

LabelFonts::~LabelFonts() {
    for (auto& [key, font] : fonts_) ::DeleteObject(font);
}

HFONT LabelFonts::Font(const std::wstring& face, int pixelHeight, bool clearType) {
    const auto key = std::make_tuple(face, pixelHeight, clearType);
    if (auto found = fonts_.find(key); found != fonts_.end()) return found->second;
    LOGFONTW description{};
    description.lfHeight = -pixelHeight;  // the character's height, without the internal leading
    description.lfWeight = FW_NORMAL;
    description.lfCharSet = DEFAULT_CHARSET;
    description.lfOutPrecision = OUT_TT_PRECIS;
    description.lfQuality = clearType ? CLEARTYPE_QUALITY : ANTIALIASED_QUALITY;
    lstrcpynW(description.lfFaceName, face.c_str(), LF_FACESIZE);
    const HFONT font = ::CreateFontIndirectW(&description);
    if (!font) throw std::runtime_error("CreateFontIndirect");
    fonts_.emplace(key, font);
    return font;
}

std::wstring LabelFonts::FaceFor(HDC dc, std::u16string_view text, const LabelStyle& style) {
    auto hasEveryLetter = [&](const std::wstring& face) {
        const HGDIOBJ previous = ::SelectObject(dc, Font(face, style.pixelHeight, style.clearType));
        wchar_t selected[LF_FACESIZE] = {};
        ::GetTextFaceW(dc, LF_FACESIZE, selected);
        std::vector<WORD> glyphs(text.size());
        const std::wstring wide(text.begin(), text.end());
        const bool complete = _wcsicmp(selected, face.c_str()) == 0 &&
                              ::GetGlyphIndicesW(dc, wide.c_str(), int(wide.size()), glyphs.data(),
                                                 GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR &&
                              std::find(glyphs.begin(), glyphs.end(), WORD(0xFFFF)) == glyphs.end();
        ::SelectObject(dc, previous);
        return complete;
    };
    if (!StartsRightToLeft(text) || hasEveryLetter(style.face)) return style.face;
    // The system's faces with Arabic letters (Windows), then the desktop's
    // under Wine.
    for (const wchar_t* face : {L"Segoe UI", L"Tahoma", L"Arial", L"DejaVu Sans", L"Noto Sans Arabic"})
        if (hasEveryLetter(face)) return face;
    return style.face;
}

void LabelFonts::Draw(HDC dc, const RECT& area, std::u16string_view text, const LabelStyle& style) {
    if (text.empty()) return;
    const std::wstring face = FaceFor(dc, text, style);
    const HGDIOBJ previous = ::SelectObject(dc, Font(face, style.pixelHeight, style.clearType));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, style.colour);
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_PATH_ELLIPSIS;
    format |= style.alignment == TextAlignment::Right ? DT_RIGHT : DT_LEFT;
    if (StartsRightToLeft(text)) format |= DT_RTLREADING;
    std::wstring shown(text.begin(), text.end());
    RECT box = area;
    ::DrawTextW(dc, shown.data(), int(shown.size()), &box, format);
    ::SelectObject(dc, previous);
}

}  // namespace vorn::win32
