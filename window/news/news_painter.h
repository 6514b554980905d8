#pragma once
// What the news core needs of a toolkit, and nothing more: fonts and text,
// rectangles, ellipses, pictures and clips to draw the laid-out page with
// (NewsPainter, on the view's thread), and the decoders the fetch uses for
// a page's text and its pictures (NewsDecoders, on the fetching thread).
// Borders are rectangles; backgrounds are a clip, a colour and a picture.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

struct NewsColour {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    bool operator==(const NewsColour&) const = default;
};

struct NewsRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
    NewsRect Intersected(const NewsRect& other) const;
    bool operator==(const NewsRect&) const = default;
};

struct NewsFont {
    std::vector<std::string> families;  // as the style sheet lists them, unquoted; "serif" at the end at least
    int pixelSize = 16;
    int weight = 400;  // 100 to 900
    bool italic = false, underline = false, strikeOut = false, overline = false;
};

struct NewsFontMetrics {
    int ascent = 0, descent = 0, height = 0, xHeight = 0;
};

using NewsFontId = std::uintptr_t;
enum class NewsTextCase { Upper, Lower, Capitalize };

// A decoded picture, held as the toolkit holds pictures.
class NewsPicture {
public:
    virtual ~NewsPicture() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
};

// The page's fetch decodes through these, off the view's thread; calls may
// come from several threads at once.
class NewsDecoders {
public:
    virtual ~NewsDecoders() = default;
    // Text in `charset` (as a page names it) as UTF-8; false when that
    // charset is unknown.
    virtual bool ToUtf8(std::string_view bytes, const std::string& charset, std::string& utf8) const = 0;
    // The picture's width and height as its header tells, without unpacking
    // a pixel; 0 x 0 when the bytes are no picture.
    virtual void PictureSize(std::string_view bytes, int& width, int& height) const = 0;
    // The picture, or null when it does not decode.
    virtual std::shared_ptr<const NewsPicture> DecodePicture(std::string_view bytes) const = 0;
};

// Fonts for the layout and drawing for the paint, on the view's thread.
// Every font the core uses was made by the same painter.
class NewsPainter {
public:
    virtual ~NewsPainter() = default;

    virtual NewsFontId CreateFont(const NewsFont& font, NewsFontMetrics& metrics) = 0;
    virtual void DeleteFont(NewsFontId font) = 0;
    virtual int TextWidth(std::string_view utf8, NewsFontId font) = 0;
    // The text in another case, as the player's language writes it.
    virtual std::string ChangeCase(std::string_view utf8, NewsTextCase textCase) = 0;

    // Drawing, while a paint is under way; coordinates are the view's pixels.
    virtual void DrawText(std::string_view utf8, NewsFontId font, NewsColour colour, int left, int top) = 0;
    virtual void FillRect(const NewsRect& box, NewsColour colour) = 0;
    virtual void DrawEllipse(const NewsRect& box, NewsColour colour, bool filled) = 0;
    // `picture` scaled into `tile`, repeated from there in every direction,
    // painted only within `area`; a painter scales only what shows.
    virtual void DrawPicture(const NewsPicture& picture, const NewsRect& tile, const NewsRect& area) = 0;
    // Clips nest: each narrows the ones before, until its PopClip. `radius`
    // rounds its corners (0: square).
    virtual void PushClip(const NewsRect& box, int radius) = 0;
    virtual void PopClip() = 0;
};

// Fonts whose figures are only estimated from their size, and no drawing:
// enough to learn which style sheets and pictures a page asks for, on any
// thread, without a toolkit.
class EstimatingPainter : public NewsPainter {
public:
    NewsFontId CreateFont(const NewsFont& font, NewsFontMetrics& metrics) override;
    void DeleteFont(NewsFontId font) override;
    int TextWidth(std::string_view utf8, NewsFontId font) override;
    std::string ChangeCase(std::string_view utf8, NewsTextCase textCase) override;
    void DrawText(std::string_view, NewsFontId, NewsColour, int, int) override {}
    void FillRect(const NewsRect&, NewsColour) override {}
    void DrawEllipse(const NewsRect&, NewsColour, bool) override {}
    void DrawPicture(const NewsPicture&, const NewsRect&, const NewsRect&) override {}
    void PushClip(const NewsRect&, int) override {}
    void PopClip() override {}

private:
    std::vector<int> sizes_;  // by font id - 1; 0 once deleted
};

}  // namespace vorn
