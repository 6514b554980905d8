#pragma once
// The news core's toolkit for its tests: fonts of fixed figures, drawing
// recorded and played back as colours at points, and decoders for a picture
// format of the tests' own ("PIC <width> <height> <rrggbb>").
#include <memory>
#include <string>
#include <vector>

#include "window/news/news_document.h"
#include "window/news/news_painter.h"
#include "window/news/page_fetch.h"

namespace vorn::test {

// A picture of one colour.
std::string TestPicture(int width, int height, NewsColour colour);

class TestDecoders : public NewsDecoders {
public:
    // Knows UTF-8 and ISO-8859-1 only.
    bool ToUtf8(std::string_view bytes, const std::string& charset, std::string& utf8) const override;
    void PictureSize(std::string_view bytes, int& width, int& height) const override;
    std::shared_ptr<const NewsPicture> DecodePicture(std::string_view bytes) const override;
};

class RecordingPainter : public NewsPainter {
public:
    struct Drawn {
        enum class Kind { Text, Fill, Ellipse, Picture } kind;
        NewsRect box;   // where it paints (a picture: its area), within...
        NewsRect clip;  // ...the clips pushed then
        NewsColour colour;
        NewsRect tile;  // a picture's
        std::string text;
    };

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

    // The colour the last opaque fill or picture left at a point (`none` where nothing was).
    NewsColour ColourAt(int x, int y, NewsColour none = {255, 255, 255, 255}) const;
    const std::vector<Drawn>& Draws() const { return drawn_; }
    std::size_t OpenClips() const { return clips_.size(); }
    int LiveFonts() const { return liveFonts_; }
    void Clear() { drawn_.clear(); }

private:
    NewsRect Clip() const;
    std::vector<NewsRect> clips_;
    std::vector<Drawn> drawn_;
    std::vector<int> fontSizes_;
    int liveFonts_ = 0;
};

// A page fetched by the core from `address` with the launcher's transfers.
FetchedPage FetchWithCore(const std::string& address, const PageFetchLimits& limits = {});

// A page as a 310 x 330 view shows it, drawn once by a recording painter.
struct CoreView {
    explicit CoreView(const std::string& address, const PageFetchLimits& limits = {});
    bool Ok() const { return document != nullptr; }
    void Draw(int scrollY = 0);

    std::shared_ptr<const FetchedPage> page;
    RecordingPainter painter;
    std::unique_ptr<NewsDocument> document;
};

}  // namespace vorn::test
