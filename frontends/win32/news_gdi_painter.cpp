#include "frontends/win32/news_gdi_painter.h"

#include <wincodec.h>

#include <algorithm>
#include <cmath>
#include <cwctype>

#include "frontends/win32/dib.h"
#include "platform/win32/com.h"

namespace vorn::win32 {
namespace {

using platform::win32::Com;
using platform::win32::ComForThisCall;

std::wstring Wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(std::size_t(std::max(length, 0)), L'\0');
    if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), length);
    return wide;
}

std::string Utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(std::size_t(std::max(length, 0)), '\0');
    if (length > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

COLORREF Colour(NewsColour c) { return RGB(c.red, c.green, c.blue); }

// The code page of a charset as pages name it (WHATWG's labels, the common
// ones); 0 when unknown. ISO-8859-1 is read as windows-1252, as browsers do.
UINT CodePageOf(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::map<std::string, UINT> pages = {
        {"utf-8", CP_UTF8},     {"utf8", CP_UTF8},      {"us-ascii", 20127},    {"ascii", 20127},
        {"iso-8859-1", 1252},   {"latin1", 1252},       {"windows-1252", 1252}, {"iso-8859-2", 28592},
        {"latin2", 28592},      {"iso-8859-5", 28595},  {"iso-8859-7", 28597},  {"iso-8859-9", 1254},
        {"iso-8859-15", 28605}, {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1253", 1253},
        {"windows-1254", 1254}, {"windows-1255", 1255}, {"windows-1256", 1256}, {"windows-1257", 1257},
        {"windows-1258", 1258}, {"cp1250", 1250},       {"cp1251", 1251},       {"cp1252", 1252},
        {"koi8-r", 20866},      {"koi8-u", 21866},      {"shift_jis", 932},     {"euc-jp", 20932},
        {"gb2312", 936},        {"gbk", 936},           {"gb18030", 54936},     {"big5", 950},
        {"euc-kr", 949},        {"iso-8859-4", 28594},  {"iso-8859-13", 28603}, {"windows-874", 874},
    };
    const auto found = pages.find(name);
    return found == pages.end() ? 0 : found->second;
}

// The picture's first frame, from its header on; null when the bytes are
// no picture WIC knows. The factory and stream must outlive the frame.
struct WicFrame {
    ComForThisCall com;
    Com<IWICImagingFactory> factory;
    Com<IWICStream> stream;
    Com<IWICBitmapDecoder> decoder;
    Com<IWICBitmapFrameDecode> frame;

    explicit WicFrame(std::string_view bytes) {
        if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return;
        if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      factory.out_void())) ||
            FAILED(factory->CreateStream(stream.out())) ||
            FAILED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                                DWORD(bytes.size()))) ||
            FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                    decoder.out())) ||
            FAILED(decoder->GetFrame(0, frame.out())))
            return;
    }
    bool Ok() const { return frame.get() != nullptr; }
};

// The straight colour of a premultiplied pixel's channels, sampled between
// four pixels at (u, v) in picture pixels (centres at .5).
std::uint32_t Sample(const WicNewsPicture& picture, double u, double v) {
    const double x = std::clamp(u - 0.5, 0.0, double(picture.Width() - 1));
    const double y = std::clamp(v - 0.5, 0.0, double(picture.Height() - 1));
    const int x0 = int(x), y0 = int(y);
    const int x1 = std::min(x0 + 1, picture.Width() - 1), y1 = std::min(y0 + 1, picture.Height() - 1);
    const double fx = x - x0, fy = y - y0;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        auto channel = [&](int px, int py) { return double((picture.Pixel(px, py) >> shift) & 0xFF); };
        const double top = channel(x0, y0) * (1 - fx) + channel(x1, y0) * fx;
        const double bottom = channel(x0, y1) * (1 - fx) + channel(x1, y1) * fx;
        out |= std::uint32_t(std::lround(top * (1 - fy) + bottom * fy)) << shift;
    }
    return out;
}

}  // namespace

bool WicNewsDecoders::ToUtf8(std::string_view bytes, const std::string& charset, std::string& utf8) const {
    const UINT page = CodePageOf(charset);
    if (page == 0) return false;
    if (bytes.empty()) {
        utf8.clear();
        return true;
    }
    const int length = ::MultiByteToWideChar(page, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    if (length <= 0) return false;
    std::wstring wide(std::size_t(length), L'\0');
    ::MultiByteToWideChar(page, 0, bytes.data(), int(bytes.size()), wide.data(), length);
    utf8 = Utf8(wide);
    return true;
}

void WicNewsDecoders::PictureSize(std::string_view bytes, int& width, int& height) const {
    width = height = 0;
    WicFrame picture(bytes);
    UINT w = 0, h = 0;
    if (!picture.Ok() || FAILED(picture.frame->GetSize(&w, &h)) || w > 0x7FFF || h > 0x7FFF) return;
    width = int(w);
    height = int(h);
}

std::shared_ptr<const NewsPicture> WicNewsDecoders::DecodePicture(std::string_view bytes) const {
    WicFrame picture(bytes);
    UINT width = 0, height = 0;
    if (!picture.Ok() || FAILED(picture.frame->GetSize(&width, &height)) || width == 0 || height == 0 ||
        width > 0x7FFF || height > 0x7FFF)
        return nullptr;
    Com<IWICFormatConverter> converter;
    if (FAILED(picture.factory->CreateFormatConverter(converter.out())) ||
        FAILED(converter->Initialize(picture.frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone,
                                     nullptr, 0.0, WICBitmapPaletteTypeCustom)))
        return nullptr;
    std::vector<std::uint32_t> pixels(std::size_t(width) * height);
    if (FAILED(converter->CopyPixels(nullptr, width * 4, width * 4 * height, reinterpret_cast<BYTE*>(pixels.data()))))
        return nullptr;
    return std::make_shared<WicNewsPicture>(int(width), int(height), std::move(pixels));
}

GdiNewsPainter::GdiNewsPainter() : measuring_(::CreateCompatibleDC(nullptr)) {}

GdiNewsPainter::~GdiNewsPainter() {
    for (const auto& [id, font] : fonts_) ::DeleteObject(font);
    if (measuring_) ::DeleteDC(measuring_);
}

std::wstring GdiNewsPainter::FaceOf(const std::vector<std::string>& families) {
    static const std::map<std::string, std::wstring> generic = {
        {"serif", L"Times New Roman"}, {"sans-serif", L"Arial"}, {"monospace", L"Courier New"},
        {"cursive", L"Comic Sans MS"}, {"fantasy", L"Impact"},   {"system-ui", L"Segoe UI"}};
    for (const std::string& family : families) {
        std::string lower = family;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (const auto found = generic.find(lower); found != generic.end()) return found->second;
        const std::wstring face = Wide(family).substr(0, LF_FACESIZE - 1);
        auto [known, fresh] = installed_.try_emplace(face, false);
        if (fresh) {
            LOGFONTW query{};
            query.lfCharSet = DEFAULT_CHARSET;
            face.copy(query.lfFaceName, LF_FACESIZE - 1);
            ::EnumFontFamiliesExW(
                measuring_, &query,
                [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
                    *reinterpret_cast<bool*>(found) = true;
                    return 0;
                },
                reinterpret_cast<LPARAM>(&known->second), 0);
        }
        if (known->second) return face;
    }
    return L"Times New Roman";
}

NewsFontId GdiNewsPainter::CreateFont(const NewsFont& wanted, NewsFontMetrics& metrics) {
    LOGFONTW description{};
    description.lfHeight = -std::max(1, wanted.pixelSize);  // the em, as CSS sizes fonts
    description.lfWeight = std::clamp(wanted.weight, 100, 900);
    description.lfItalic = wanted.italic;
    description.lfUnderline = wanted.underline;
    description.lfStrikeOut = wanted.strikeOut;
    description.lfCharSet = DEFAULT_CHARSET;
    description.lfQuality = CLEARTYPE_QUALITY;
    FaceOf(wanted.families).copy(description.lfFaceName, LF_FACESIZE - 1);
    const HFONT font = ::CreateFontIndirectW(&description);
    const HGDIOBJ previous = ::SelectObject(measuring_, font ? font : ::GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW measured{};
    ::GetTextMetricsW(measuring_, &measured);
    GLYPHMETRICS x{};
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    const bool hasX = ::GetGlyphOutlineW(measuring_, L'x', GGO_METRICS, &x, 0, nullptr, &identity) != GDI_ERROR;
    ::SelectObject(measuring_, previous);
    metrics.ascent = measured.tmAscent;
    metrics.descent = measured.tmDescent;
    metrics.height = measured.tmHeight;
    metrics.xHeight = hasX ? int(x.gmBlackBoxY) : measured.tmAscent / 2;
    const NewsFontId id = nextFont_++;
    if (font) fonts_.emplace(id, font);
    return id;
}

void GdiNewsPainter::DeleteFont(NewsFontId font) {
    if (const auto found = fonts_.find(font); found != fonts_.end()) {
        ::DeleteObject(found->second);
        fonts_.erase(found);
    }
}

int GdiNewsPainter::TextWidth(std::string_view utf8, NewsFontId font) {
    const auto found = fonts_.find(font);
    if (found == fonts_.end()) return 0;
    const std::wstring text = Wide(utf8);
    const HGDIOBJ previous = ::SelectObject(measuring_, found->second);
    SIZE size{};
    ::GetTextExtentPoint32W(measuring_, text.c_str(), int(text.size()), &size);
    ::SelectObject(measuring_, previous);
    return size.cx;
}

std::string GdiNewsPainter::ChangeCase(std::string_view utf8, NewsTextCase textCase) {
    std::wstring text = Wide(utf8);
    if (text.empty()) return {};
    const DWORD flags = textCase == NewsTextCase::Lower ? LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING
                                                        : LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING;
    const int length = textCase == NewsTextCase::Capitalize ? 1 : int(text.size());
    std::wstring changed(std::size_t(length), L'\0');
    if (::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, text.c_str(), length, changed.data(), length, nullptr, nullptr,
                        0) == length)
        text.replace(0, std::size_t(length), changed);
    return Utf8(text);
}

void GdiNewsPainter::DrawText(std::string_view utf8, NewsFontId font, NewsColour colour, int left, int top) {
    const auto found = fonts_.find(font);
    if (!dc_ || found == fonts_.end()) return;
    const std::wstring text = Wide(utf8);
    const HGDIOBJ previous = ::SelectObject(dc_, found->second);
    ::SetTextColor(dc_, Colour(colour));
    ::SetBkMode(dc_, TRANSPARENT);
    ::SetTextAlign(dc_, TA_TOP | TA_LEFT | TA_NOUPDATECP);
    ::ExtTextOutW(dc_, left, top, 0, nullptr, text.c_str(), UINT(text.size()), nullptr);
    ::SelectObject(dc_, previous);
}

void GdiNewsPainter::FillRect(const NewsRect& box, NewsColour colour) {
    if (!dc_ || box.Empty() || colour.alpha == 0) return;
    if (colour.alpha == 255) {
        const RECT rect{box.x, box.y, box.x + box.width, box.y + box.height};
        ::SetBkColor(dc_, Colour(colour));
        ::ExtTextOutW(dc_, 0, 0, ETO_OPAQUE, &rect, L"", 0, nullptr);
        return;
    }
    // See-through: one premultiplied pixel, stretched by the blend.
    Dib pixel(1, 1);
    const unsigned a = colour.alpha;
    pixel.Row(0)[0] =
        (a << 24) | ((colour.red * a / 255) << 16) | ((colour.green * a / 255) << 8) | (colour.blue * a / 255);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::GdiAlphaBlend(dc_, box.x, box.y, box.width, box.height, pixel.Dc(), 0, 0, 1, 1, blend);
}

void GdiNewsPainter::DrawEllipse(const NewsRect& box, NewsColour colour, bool filled) {
    if (!dc_ || box.Empty()) return;
    const HPEN pen = filled ? nullptr : ::CreatePen(PS_SOLID, 1, Colour(colour));
    const HBRUSH brush = filled ? ::CreateSolidBrush(Colour(colour)) : nullptr;
    const HGDIOBJ oldPen = ::SelectObject(dc_, pen ? HGDIOBJ(pen) : ::GetStockObject(NULL_PEN));
    const HGDIOBJ oldBrush = ::SelectObject(dc_, brush ? HGDIOBJ(brush) : ::GetStockObject(NULL_BRUSH));
    // A null pen draws one pixel less on the right and bottom.
    ::Ellipse(dc_, box.x, box.y, box.x + box.width + (filled ? 1 : 0), box.y + box.height + (filled ? 1 : 0));
    ::SelectObject(dc_, oldPen);
    ::SelectObject(dc_, oldBrush);
    if (pen) ::DeleteObject(pen);
    if (brush) ::DeleteObject(brush);
}

void GdiNewsPainter::DrawPicture(const NewsPicture& picture, const NewsRect& tile, const NewsRect& area) {
    if (!dc_ || tile.Empty()) return;
    const auto& pixels = static_cast<const WicNewsPicture&>(picture);  // this front end decoded it
    RECT clipBox{};
    if (::GetClipBox(dc_, &clipBox) == NULLREGION) return;
    const NewsRect shown = area.Intersected(
        {int(clipBox.left), int(clipBox.top), int(clipBox.right - clipBox.left), int(clipBox.bottom - clipBox.top)});
    if (shown.Empty()) return;
    // Scaled and repeated by hand into a bitmap of only what shows, then
    // blended: a small picture drawn large never becomes a large bitmap.
    Dib part(shown.width, shown.height);
    const double scaleX = double(pixels.Width()) / tile.width, scaleY = double(pixels.Height()) / tile.height;
    const bool unscaled = tile.width == pixels.Width() && tile.height == pixels.Height();
    auto wrap = [](int value, int size) { return ((value % size) + size) % size; };
    for (int y = 0; y < shown.height; ++y) {
        const int inTileY = wrap(shown.y + y - tile.y, tile.height);
        std::uint32_t* row = part.Row(y);
        for (int x = 0; x < shown.width; ++x) {
            const int inTileX = wrap(shown.x + x - tile.x, tile.width);
            row[x] = unscaled ? pixels.Pixel(inTileX, inTileY)
                              : Sample(pixels, (inTileX + 0.5) * scaleX, (inTileY + 0.5) * scaleY);
        }
    }
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::GdiAlphaBlend(dc_, shown.x, shown.y, shown.width, shown.height, part.Dc(), 0, 0, shown.width, shown.height,
                    blend);
}

void GdiNewsPainter::PushClip(const NewsRect& box, int radius) {
    if (!dc_) return;
    ::SaveDC(dc_);
    ++clips_;
    if (radius <= 0) {
        ::IntersectClipRect(dc_, box.x, box.y, box.x + box.width, box.y + box.height);
        return;
    }
    const HRGN rounded =
        ::CreateRoundRectRgn(box.x, box.y, box.x + box.width + 1, box.y + box.height + 1, 2 * radius, 2 * radius);
    ::ExtSelectClipRgn(dc_, rounded, RGN_AND);
    ::DeleteObject(rounded);
}

void GdiNewsPainter::PopClip() {
    if (!dc_ || clips_ == 0) return;
    ::RestoreDC(dc_, -1);
    --clips_;
}

}  // namespace vorn::win32
