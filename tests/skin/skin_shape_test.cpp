// The skin's shape from pictures alone: the backdrop's premultiplied
// picture, the foreground's region and the drag mask.
#include <gtest/gtest.h>

#include "skin/image.h"
#include "skin/skin_shape.h"

namespace vorn {
namespace {

TEST(Premultiplied, ScalesColoursByAlphaRoundedToNearest) {
    struct Case {
        std::uint32_t in;
        std::uint32_t out;
    };
    const Case cases[] = {
        {Argb(128, 0, 0, 200), Argb(128, 0, 0, 100)},    // 200 * 128 / 255 = 100.39
        {Argb(128, 255, 1, 3), Argb(128, 128, 1, 2)},    // 128 exactly; 0.502 -> 1; 1.506 -> 2
        {Argb(0, 12, 34, 56), Argb(0, 0, 0, 0)},         // fully transparent: nothing left
        {Argb(255, 12, 34, 56), Argb(255, 12, 34, 56)},  // opaque: unchanged
    };
    for (const auto& c : cases) {
        const Image out = Premultiplied(Image(1, 1, AlphaKind::Straight, c.in));
        EXPECT_EQ(out.Alpha(), AlphaKind::Premultiplied);
        EXPECT_EQ(out.Pixel(0, 0), c.out) << std::hex << "in " << c.in << " got " << out.Pixel(0, 0);
    }
    // A picture without alpha stays as it is, opaque.
    const Image opaque(2, 1, AlphaKind::Opaque, Argb(255, 10, 20, 30));
    EXPECT_EQ(Premultiplied(opaque), opaque);
}

TEST(WindowRegion, PanelAndControlsWithTransparentButtonPixelsCut) {
    Image button(4, 3, AlphaKind::Straight, Argb(255, 255, 255, 255));
    button.SetPixel(0, 0, 0);
    button.SetPixel(3, 2, Argb(1, 0, 0, 0));  // nearly, but not fully, transparent: stays
    const PixelMask region = BuildWindowRegion(
        {980, 600}, {60, 98, 310, 330}, {{{236, 497, 477, 17}, nullptr}, {{100, 10, 4, 3}, &button}});
    EXPECT_TRUE(region.Contains({60, 98}));
    EXPECT_TRUE(region.Contains({369, 427}));
    EXPECT_FALSE(region.Contains({370, 428}));
    EXPECT_TRUE(region.Contains({712, 513}));
    EXPECT_FALSE(region.Contains({100, 10}));  // the transparent pixel
    EXPECT_TRUE(region.Contains({101, 10}));
    EXPECT_TRUE(region.Contains({103, 12}));
    EXPECT_FALSE(region.Contains({5, 5}));

    // A picture without alpha cuts nothing.
    const Image opaque(4, 3, AlphaKind::Opaque, Argb(255, 0, 0, 0));
    EXPECT_TRUE(BuildWindowRegion({980, 600}, {}, {{{100, 10, 4, 3}, &opaque}}).Contains({100, 10}));
}

// The runs are the mask's pixels exactly, without overlaps, and rows with the
// same run become one rectangle.
TEST(WindowRegion, RunsCoverTheMaskExactly) {
    Image button(4, 3, AlphaKind::Straight, Argb(255, 0, 0, 0));
    button.SetPixel(1, 1, 0);
    const PixelMask region = BuildWindowRegion({30, 20}, {2, 2, 5, 6}, {{{10, 4, 4, 3}, &button}});
    PixelMask rebuilt({30, 20});
    for (const Rect& r : region.Runs()) {
        for (int y = r.y; y < r.Bottom(); ++y)
            for (int x = r.x; x < r.Right(); ++x) {
                EXPECT_FALSE(rebuilt.Contains({x, y})) << "overlap at " << x << "," << y;
                rebuilt.Toggle({x, y});
            }
    }
    EXPECT_EQ(rebuilt, region);
    EXPECT_EQ(BuildWindowRegion({30, 20}, {2, 2, 5, 6}, {}).Runs(), (std::vector<Rect>{{2, 2, 5, 6}}));
}

TEST(DragMask, SetOnlyOnDragAreas) {
    const PixelMask mask = BuildDragMask({50, 40}, {{10, 10, 5, 5}});
    EXPECT_TRUE(IsDragArea(mask, {10, 10}));
    EXPECT_TRUE(IsDragArea(mask, {14, 14}));
    EXPECT_FALSE(IsDragArea(mask, {15, 14}));
    EXPECT_FALSE(IsDragArea(mask, {0, 0}));
    EXPECT_FALSE(IsDragArea(mask, {-1, 12}));  // outside the window
    EXPECT_FALSE(IsDragArea(mask, {50, 12}));
    // An area that reaches past the window is cut at its edge.
    const PixelMask edge = BuildDragMask({50, 40}, {{45, 35, 10, 10}, {-5, -5, 7, 7}});
    EXPECT_TRUE(IsDragArea(edge, {49, 39}));
    EXPECT_TRUE(IsDragArea(edge, {1, 1}));
    EXPECT_FALSE(IsDragArea(edge, {44, 39}));
}

}  // namespace
}  // namespace vorn
