// The news core's painter on GDI and its decoders on WIC, drawing into a
// bitmap of their own: fills, clips, text, pictures at their size, repeated
// and scaled, and the page's text in its code page.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <string>

#include "frontends/win32/dib.h"
#include "frontends/win32/news_gdi_painter.h"

namespace vorn::win32 {
namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

// A white bitmap the painter draws into while it lives.
struct Canvas {
    Dib dib;
    GdiNewsPainter painter;
    Canvas(int width, int height) : dib(width, height) {
        for (std::uint32_t& pixel : dib.Pixels()) pixel = kWhite;
        painter.SetDc(dib.Dc());
    }
    std::uint32_t At(int x, int y) { return dib.Row(y)[x] | 0xFF000000; }  // GDI leaves alpha alone
};

// A 2 x 1 PNG file: red, then green.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01\x08\x02\x00\x00"
    "\x00\x7b\x40\xe8\xdd\x00\x00\x00\x0f\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xc0\xf0\x9f\x01\x00\x07\xff\x01\xff"
    "\x01\x7f\x89\xa7\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    72);
// A 1 x 1 GIF file: red.
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00"
    "\x02\x02\x44\x01\x00;",
    35);

// A 2 x 2 bottom-up BMP file: blue, white over red, green.
std::string Bmp() {
    std::string file(54, '\0');
    auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file[at + i] = char(value >> (8 * i));
    };
    file[0] = 'B', file[1] = 'M';
    put(2, 54 + 16, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, 2, 4);
    put(22, 2, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    // Rows of 6 bytes padded to 8, bottom row first, pixels as B, G, R.
    file += std::string("\x00\x00\xff\x00\xff\x00\x00\x00", 8);  // red, green
    file += std::string("\xff\x00\x00\xff\xff\xff\x00\x00", 8);  // blue, white
    return file;
}

TEST(GdiNewsPainter, FillsWithinNestedClipsAndBlendsSeeThroughColours) {
    Canvas canvas(100, 100);
    canvas.painter.PushClip({10, 10, 50, 50}, 0);
    canvas.painter.PushClip({30, 30, 50, 50}, 0);
    canvas.painter.FillRect({0, 0, 100, 100}, {255, 0, 0, 255});
    canvas.painter.PopClip();
    canvas.painter.FillRect({0, 0, 20, 20}, {0, 0, 255, 255});  // within the first clip again
    canvas.painter.PopClip();
    EXPECT_EQ(canvas.At(35, 35), kRed);
    EXPECT_EQ(canvas.At(59, 59), kRed);
    EXPECT_EQ(canvas.At(60, 60), kWhite);
    EXPECT_EQ(canvas.At(25, 25), kWhite);
    EXPECT_EQ(canvas.At(15, 15), kBlue);
    EXPECT_EQ(canvas.At(5, 5), kWhite);

    canvas.painter.PushClip({0, 70, 30, 30}, 10);  // rounded
    canvas.painter.FillRect({0, 70, 30, 30}, {0, 255, 0, 255});
    canvas.painter.PopClip();
    EXPECT_EQ(canvas.At(15, 85), kGreen);
    EXPECT_EQ(canvas.At(0, 70), kWhite);

    canvas.painter.FillRect({80, 80, 10, 10}, {0, 0, 0, 128});
    const std::uint32_t grey = canvas.At(85, 85);
    EXPECT_NEAR(int(grey & 0xFF), 127, 2);
    EXPECT_EQ((grey >> 8) & 0xFF, grey & 0xFF);
}

TEST(GdiNewsPainter, TextIsMeasuredAndDrawnWithinItsBox) {
    Canvas canvas(200, 60);
    NewsFont font;
    font.families = {"No Such Family", "serif"};
    font.pixelSize = 20;
    NewsFontMetrics metrics;
    const NewsFontId id = canvas.painter.CreateFont(font, metrics);
    EXPECT_GT(metrics.ascent, 10);
    EXPECT_GE(metrics.height, metrics.ascent + metrics.descent);
    EXPECT_GT(metrics.xHeight, 0);
    EXPECT_LT(metrics.xHeight, metrics.ascent);
    const int width = canvas.painter.TextWidth("News", id);
    EXPECT_GT(width, canvas.painter.TextWidth("N", id));
    canvas.painter.DrawText("News", id, {0, 0, 0, 255}, 10, 10);
    int inked = 0, outside = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            if (canvas.At(x, y) == kWhite) continue;
            const bool inBox = x >= 10 && x < 10 + width + 2 && y >= 10 && y < 10 + metrics.height;
            (inBox ? inked : outside)++;
        }
    EXPECT_GT(inked, 20);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(canvas.painter.ChangeCase("żółw news", NewsTextCase::Upper), "ŻÓŁW NEWS");
    EXPECT_EQ(canvas.painter.ChangeCase("Żółw", NewsTextCase::Lower), "żółw");
    canvas.painter.DeleteFont(id);
    EXPECT_EQ(canvas.painter.TextWidth("News", id), 0);
}

TEST(WicNewsDecoders, PicturesOfTheUsualKindsAndTextInItsCodePage) {
    const WicNewsDecoders decoders;
    const struct {
        const char* name;
        std::string bytes;
        int width, height;
        std::uint32_t topLeft;
    } cases[] = {
        {"png", kPng, 2, 1, kRed},
        {"gif", kGif, 1, 1, kRed},
        {"bmp", Bmp(), 2, 2, kBlue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int width = 0, height = 0;
        decoders.PictureSize(c.bytes, width, height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        const auto picture = decoders.DecodePicture(c.bytes);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(static_cast<const WicNewsPicture&>(*picture).Pixel(0, 0), c.topLeft);
    }
    int width = 1, height = 1;
    decoders.PictureSize("<html>not a picture</html>", width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(decoders.DecodePicture("<html>not a picture</html>"), nullptr);

    std::string text;
    ASSERT_TRUE(decoders.ToUtf8("\xb9\xe6 ok", "windows-1250", text));
    EXPECT_EQ(text, "ąć ok");
    ASSERT_TRUE(decoders.ToUtf8("caf\xe9", "ISO-8859-1", text));
    EXPECT_EQ(text, "café");
    EXPECT_FALSE(decoders.ToUtf8("x", "x-no-such-charset", text));
}

// At its size a picture is copied pixel for pixel and repeated from its
// tile; scaled, only what shows is scaled, however large the tile.
TEST(GdiNewsPainter, PicturesRepeatFromTheirTileAndScaleOnlyWhatShows) {
    const WicNewsDecoders decoders;
    const auto bmp = decoders.DecodePicture(Bmp());
    ASSERT_NE(bmp, nullptr);
    Canvas canvas(300, 300);
    canvas.painter.DrawPicture(*bmp, {10, 10, 2, 2}, {9, 10, 5, 4});
    EXPECT_EQ(canvas.At(10, 10), kBlue);
    EXPECT_EQ(canvas.At(11, 10), kWhite);
    EXPECT_EQ(canvas.At(10, 11), kRed);
    EXPECT_EQ(canvas.At(11, 11), kGreen);
    EXPECT_EQ(canvas.At(9, 10), kWhite);  // the tile's left neighbour: its right column
    EXPECT_EQ(canvas.At(9, 11), kGreen);
    EXPECT_EQ(canvas.At(12, 12), kBlue);  // repeated below and to the right
    EXPECT_EQ(canvas.At(13, 13), kGreen);
    EXPECT_EQ(canvas.At(14, 10), kWhite);  // beyond the area: untouched

    const auto dot = decoders.DecodePicture(kGif);
    ASSERT_NE(dot, nullptr);
    PROCESS_MEMORY_COUNTERS before{}, after{};
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &before, sizeof before);
    canvas.painter.PushClip({100, 100, 200, 200}, 0);
    canvas.painter.DrawPicture(*dot, {100, 100, 4000, 4000}, {100, 100, 4000, 4000});
    canvas.painter.PopClip();
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &after, sizeof after);
    EXPECT_EQ(canvas.At(100, 100), kRed);
    EXPECT_EQ(canvas.At(299, 299), kRed);
    EXPECT_EQ(canvas.At(99, 99), kWhite);
    // A copy at the tile's size would be 64 MB.
    EXPECT_LT(after.PeakPagefileUsage - before.PeakPagefileUsage, SIZE_T(16) << 20);
}

}  // namespace
}  // namespace vorn::win32
