#pragma once
// The news core's painter and decoders on Windows: fonts through GDI (the
// system's font mapping, ClearType as the labels use), drawing into the
// device context of the paint under way, pictures decoded by the system's
// codecs (WIC: PNG, JPEG, GIF, BMP, ICO) and the page's text by its code
// page.
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "window/news/news_painter.h"

namespace vorn::win32 {

// Premultiplied BGRA pixels, rows top-down, as a 32-bit DIB holds them.
class WicNewsPicture : public NewsPicture {
public:
    WicNewsPicture(int width, int height, std::vector<std::uint32_t> pixels)
        : width_(width), height_(height), pixels_(std::move(pixels)) {}
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    std::uint32_t Pixel(int x, int y) const { return pixels_[std::size_t(y) * width_ + x]; }

private:
    int width_, height_;
    std::vector<std::uint32_t> pixels_;
};

class WicNewsDecoders : public NewsDecoders {
public:
    bool ToUtf8(std::string_view bytes, const std::string& charset, std::string& utf8) const override;
    void PictureSize(std::string_view bytes, int& width, int& height) const override;
    std::shared_ptr<const NewsPicture> DecodePicture(std::string_view bytes) const override;
};

class GdiNewsPainter : public NewsPainter {
public:
    GdiNewsPainter();
    ~GdiNewsPainter() override;
    GdiNewsPainter(const GdiNewsPainter&) = delete;
    GdiNewsPainter& operator=(const GdiNewsPainter&) = delete;

    // The device context of the paint under way (none between paints).
    void SetDc(HDC dc) { dc_ = dc; }

    NewsFontId CreateFont(const NewsFont& font, NewsFontMetrics& metrics) override;
    void DeleteFont(NewsFontId font) override;
    int TextWidth(std::string_view utf8, NewsFontId font) override;
    std::string ChangeCase(std::string_view utf8, NewsTextCase textCase) override;
    void DrawText(std::string_view utf8, NewsFontId font, NewsColour colour, int left, int top) override;
    void FillRect(const NewsRect& box, NewsColour colour) override;
    void DrawEllipse(const NewsRect& box, NewsColour colour, bool filled) override;
    void DrawPicture(const NewsPicture& picture, const NewsRect& tile, const NewsRect& area) override;
    void PushClip(const NewsRect& box, int radius) override;
    void PopClip() override;

private:
    // The first family of the list that the system has (CSS's generic
    // names as Windows' usual faces).
    std::wstring FaceOf(const std::vector<std::string>& families);

    HDC measuring_;  // a memory context for metrics and widths
    HDC dc_ = nullptr;
    std::map<NewsFontId, HFONT> fonts_;
    std::map<std::wstring, bool> installed_;
    NewsFontId nextFont_ = 1;
    int clips_ = 0;  // contexts saved by PushClip
};

}  // namespace vorn::win32
