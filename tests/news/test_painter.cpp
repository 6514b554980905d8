/*
 * Gives the news core fonts, drawing and picture decoding that need no window, and fetches pages
 * for its tests over real transfers. The decoders turn a short text header into a picture of one
 * colour. The painter measures text by its byte count and appends each draw call, with the clip
 * then in force, to a list that ColourAt replays in order to tell what a point ended up showing.
 * CoreView joins these: it fetches the page, creates the document, lays it out and draws it, each
 * step needing the one before.
 */
#include "tests/news/test_painter.h"

#include <cstdio>
#include <sstream>

#include "engine/fetch/bounded_get.h"

namespace vorn::test {
namespace {

class OneColourPicture : public NewsPicture {
public:
    OneColourPicture(int width, int height, NewsColour colour) : width_(width), height_(height), colour_(colour) {}
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    NewsColour Colour() const { return colour_; }

private:
    int width_, height_;
    NewsColour colour_;
};

// Looks at the first 64 bytes alone, copied so that sscanf finds a terminator; bytes after the
// header are ignored, so a padded picture still decodes. When it returns false, width and height
// may already have been written.
bool ReadPicture(std::string_view bytes, int& width, int& height, NewsColour& colour) {
    if (bytes.substr(0, 4) != "PIC ") return false;
    unsigned rgb = 0;
    if (std::sscanf(std::string(bytes.substr(0, 64)).c_str(), "PIC %d %d %6x", &width, &height, &rgb) != 3) return false;
    // The casts keep the low eight bits: 12ab34 gives 0x12, 0xab and 0x34. The format has no
    // alpha, so it is full.
    colour = {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb), 255};
    return width > 0 && height > 0;
}

// The right and bottom edges lie outside: a box at 0 of width 10 holds 0 to 9, so boxes side by
// side share no point.
bool Inside(const NewsRect& r, int x, int y) { return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height; }

}  // namespace

std::string TestPicture(int width, int height, NewsColour colour) {
    char text[64];
    std::snprintf(text, sizeof text, "PIC %d %d %02x%02x%02x", width, height, colour.red, colour.green, colour.blue);
    return text;
}

bool TestDecoders::ToUtf8(std::string_view bytes, const std::string& charset, std::string& utf8) const {
    if (charset != "iso-8859-1" && charset != "latin1") return false;
    utf8.clear();
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            // A Latin-1 byte is its own code point, so two UTF-8 bytes hold it: 0xfc becomes 0xc3
            // 0xbc.
            utf8 += static_cast<char>(0xc0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return true;
}

void TestDecoders::PictureSize(std::string_view bytes, int& width, int& height) const {
    NewsColour colour;
    // A failed read may have left figures behind, hence the reset to zero.
    if (!ReadPicture(bytes, width, height, colour)) width = height = 0;
}

std::shared_ptr<const NewsPicture> TestDecoders::DecodePicture(std::string_view bytes) const {
    int width = 0, height = 0;
    NewsColour colour;
    if (!ReadPicture(bytes, width, height, colour)) return nullptr;
    return std::make_shared<OneColourPicture>(width, height, colour);
}

NewsFontId RecordingPainter::CreateFont(const NewsFont& font, NewsFontMetrics& metrics) {
    const int size = std::max(1, font.pixelSize);
    metrics = {size * 4 / 5, size / 5, size, size / 2};
    fontSizes_.push_back(size);
    ++liveFonts_;
    // The id is the index plus one, which keeps 0 free to mean no font. Ids are not reused:
    // DeleteFont zeroes the entry, so deleting twice counts once.
    return fontSizes_.size();
}

void RecordingPainter::DeleteFont(NewsFontId font) {
    if (font >= 1 && font <= fontSizes_.size() && fontSizes_[font - 1]) {
        fontSizes_[font - 1] = 0;
        --liveFonts_;
    }
}

int RecordingPainter::TextWidth(std::string_view utf8, NewsFontId font) {
    // Half the font size for each byte, not each character: four bytes at 15 pixels are 30 wide,
    // and "ü" counts as two.
    return font >= 1 && font <= fontSizes_.size() ? static_cast<int>(utf8.size()) * fontSizes_[font - 1] / 2 : 0;
}

std::string RecordingPainter::ChangeCase(std::string_view utf8, NewsTextCase textCase) {
    std::string out(utf8);
    for (char& c : out) {
        if (textCase == NewsTextCase::Upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (textCase == NewsTextCase::Lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (textCase == NewsTextCase::Capitalize && !out.empty())
        out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

NewsRect RecordingPainter::Clip() const {
    NewsRect clip{-(1 << 29), -(1 << 29), 1 << 30, 1 << 30};
    for (const NewsRect& c : clips_) clip = clip.Intersected(c);
    return clip;
}

void RecordingPainter::DrawText(std::string_view utf8, NewsFontId font, NewsColour colour, int left, int top) {
    drawn_.push_back({Drawn::Kind::Text, {left, top, TextWidth(utf8, font), 1}, Clip(), colour, {}, std::string(utf8)});
}

void RecordingPainter::FillRect(const NewsRect& box, NewsColour colour) {
    drawn_.push_back({Drawn::Kind::Fill, box, Clip(), colour, {}, {}});
}

void RecordingPainter::DrawEllipse(const NewsRect& box, NewsColour colour, bool) {
    drawn_.push_back({Drawn::Kind::Ellipse, box, Clip(), colour, {}, {}});
}

void RecordingPainter::DrawPicture(const NewsPicture& picture, const NewsRect& tile, const NewsRect& area) {
    // Holds only for pictures made by TestDecoders; the cast does not check.
    const auto& one = static_cast<const OneColourPicture&>(picture);
    drawn_.push_back({Drawn::Kind::Picture, area, Clip(), one.Colour(), tile, {}});
}

void RecordingPainter::PushClip(const NewsRect& box, int) { clips_.push_back(box); }

void RecordingPainter::PopClip() {
    if (!clips_.empty()) clips_.pop_back();
}

NewsColour RecordingPainter::ColourAt(int x, int y, NewsColour none) const {
    NewsColour colour = none;
    // Later draws cover earlier ones, so the last match wins. Text, ellipses and translucent fills
    // are passed over.
    for (const Drawn& d : drawn_)
        if ((d.kind == Drawn::Kind::Fill || d.kind == Drawn::Kind::Picture) && d.colour.alpha == 255 &&
            Inside(d.box, x, y) && Inside(d.clip, x, y))
            colour = d.colour;
    return colour;
}

FetchedPage FetchWithCore(const std::string& address, const PageFetchLimits& limits) {
    const TestDecoders decoders;
    const std::atomic<bool> cancel{false};
    const DocumentFetch fetch = [](const std::string& url, const BoundedGetLimits& bounds, const std::atomic<bool>* stop) {
        return BoundedGet(url, bounds, ConnectionSettings{}, stop);
    };
    return FetchPage(address, fetch, decoders, cancel, limits);
}

CoreView::CoreView(const std::string& address, const PageFetchLimits& limits)
    : page(std::make_shared<const FetchedPage>(FetchWithCore(address, limits))) {
    document = NewsDocument::Create(page, painter);
    // Without a document there is nothing to draw, and Draw would dereference null; tests ask Ok()
    // first.
    if (!document) return;
    document->LayOut(310, 330, 15);
    Draw();
}

void CoreView::Draw(int scrollY) {
    // Drops the recorded draws but keeps the fonts, which the laid-out document still uses.
    painter.Clear();
    document->Draw(scrollY, {0, 0, 310, 330});
}

}  // namespace vorn::test
