#include <gtest/gtest.h>

#include <limits>

#include "skin/skin_progress_bar.h"

namespace vorn {
namespace {

using D = ProgressDirection;
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

TEST(ProgressArithmeticTest, FilledLength) {
    struct Case {
        std::int64_t position, min, max;
        int extent;
        std::int64_t length;
    };
    const Case cases[] = {
        {50, 0, 100, 661, 330},
        {50, 0, 100, 478, 239},
        {0, 0, 100, 478, 0},          // Position = Min
        {100, 0, 100, 478, 478},      // Position = Max
        {101, 0, 100, 478, 478},      // past Max: limited
        {500'000'000, 0, 100, 661, 661},
        {7, 7, 7, 478, 0},            // Max = Min: no division
        {5, 10, 3, 478, 0},           // Max below Min
        {-5, -10, 10, 100, 25},
        {std::int64_t{1} << 40, 0, std::int64_t{1} << 41, 478, 239},
        {(std::int64_t{3} << 50) + 1, 0, std::int64_t{4} << 50, 22, 16},
        {kInt64Max, kInt64Min, kInt64Max, 478, 478},  // differences beyond 64 bits
        {0, kInt64Min, kInt64Max, 478, 239},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilledLength(c.position, c.min, c.max, c.extent), c.length)
            << c.position << " in " << c.min << ".." << c.max << " over " << c.extent;
}

TEST(ProgressArithmeticTest, FilledAndPeakRectanglesInAllDirections) {
    const Size total{478, 22};
    EXPECT_EQ(FilledRect(D::pdLeftToRight, total, 239), (Rect{0, 0, 239, 22}));
    EXPECT_EQ(FilledRect(D::pdRightToLeft, total, 100), (Rect{378, 0, 100, 22}));
    EXPECT_EQ(FilledRect(D::pdTopToBottom, {20, 200}, 50), (Rect{0, 0, 20, 50}));
    EXPECT_EQ(FilledRect(D::pdBottomToTop, {20, 200}, 50), (Rect{0, 150, 20, 50}));

    // The form's total bar at 50 %: (103, 0, 257, 22).
    EXPECT_EQ(PeakRect(D::pdLeftToRight, total, 239, {155, 22}, -59, 0), (Rect{103, 0, 154, 22}));
    // Right to left: centred on x = 378 + offset.
    const Rect peak = PeakRect(D::pdRightToLeft, total, 100, {155, 22}, -59, 0);
    EXPECT_EQ(peak.x + peak.width / 2, 378 - 59);
    // An odd peak is drawn one pixel shorter: the 15-pixel peak of the file bar is 14 wide.
    EXPECT_EQ(PeakRect(D::pdLeftToRight, {661, 18}, 330, {15, 18}, -1, 0), (Rect{322, 0, 14, 18}));
    EXPECT_EQ(PeakRect(D::pdTopToBottom, {20, 200}, 50, {10, 9}, 0, 2), (Rect{5, 48, 10, 8}));
    EXPECT_EQ(PeakRect(D::pdBottomToTop, {20, 200}, 50, {10, 9}, 1, 0), (Rect{6, 146, 10, 8}));
}

class ProgressBarTest : public testing::Test {
protected:
    static constexpr std::uint32_t kBack = 0xFF000080, kFill = 0xFFC80A0A, kPeak = 0xFF00FF00;

    void SetUp() override {
        const Image back(478, 22, AlphaKind::Straight, kBack);
        const Image fill(478, 22, AlphaKind::Straight, Argb(0, 200, 10, 10));  // alpha dropped, colour kept
        const Image peak(155, 22, AlphaKind::Straight, kPeak);
        bar_.SetBackground(back);
        bar_.SetBar(fill);
        bar_.SetPeak(peak);
        bar_.SetPeakX(-59);
    }

    std::uint32_t At(int x, int y = 11) const { return bar_.Buffer().Pixel(x, y); }

    SkinProgressBar bar_;
};

TEST_F(ProgressBarTest, BackgroundSizesTheControl) {
    EXPECT_EQ(bar_.Bounds().Dimensions(), (Size{478, 22}));
    EXPECT_EQ(bar_.Buffer().Dimensions(), (Size{478, 22}));
    EXPECT_FALSE(bar_.Buffer().HasAlpha());
    EXPECT_EQ(bar_.Max(), 100);
    EXPECT_EQ(bar_.Min(), 0);
}

TEST_F(ProgressBarTest, HalfwayShowsBarThenPeakThenBackground) {
    bar_.SetPosition(50);
    EXPECT_EQ(At(50), kFill);
    EXPECT_EQ(At(102), kFill);
    EXPECT_EQ(At(103), kPeak);
    EXPECT_EQ(At(256), kPeak);
    EXPECT_EQ(At(257), kBack);

    bar_.SetPeakX(0);
    EXPECT_EQ(At(238), kPeak);
    bar_.SetPeak(Image());
    EXPECT_EQ(At(238), kFill);
    EXPECT_EQ(At(239), kBack);
}

TEST_F(ProgressBarTest, EndsShowNoPeak) {
    bar_.SetPosition(0);
    EXPECT_EQ(At(0), kBack);
    EXPECT_EQ(At(477), kBack);
    for (std::int64_t position : {std::int64_t{100}, std::int64_t{101}, std::int64_t{500'000'000}}) {
        bar_.SetPosition(position);
        EXPECT_EQ(At(0), kFill);
        EXPECT_EQ(At(477), kFill) << position;
    }
    bar_.SetMax(0);  // Max = Min
    EXPECT_EQ(At(0), kBack);
}

TEST_F(ProgressBarTest, RightToLeftFillsFromTheRight) {
    bar_.SetPeak(Image());
    bar_.SetProgressDirection(D::pdRightToLeft);
    bar_.SetMax(478);
    bar_.SetPosition(100);
    EXPECT_EQ(At(377), kBack);
    EXPECT_EQ(At(378), kFill);
    EXPECT_EQ(At(477), kFill);
}

TEST_F(ProgressBarTest, DecorationIsDrawnLastAtItsOffset) {
    const Image decoration(3, 3, AlphaKind::Straight, 0xFFFFFFFF);
    bar_.SetDecoration(decoration);
    bar_.SetDecorX(10);
    bar_.SetDecorY(5);
    EXPECT_EQ(At(10, 5), 0xFFFFFFFFu);
    EXPECT_EQ(At(13, 5), kBack);
    bar_.SetPosition(50);
    EXPECT_EQ(At(11, 6), 0xFFFFFFFFu);  // over the bar
}

// The peak blends by its alpha over the bar and the background; scaled
// into its rectangle (15 pixels into 14), it keeps its colour inside.
TEST(PeakBlend, HalfTransparentPeakMixesWithWhatLiesUnder) {
    SkinProgressBar bar;
    bar.SetBackground(Image(661, 18, AlphaKind::Opaque, Argb(255, 0, 0, 0)));
    bar.SetBar(Image(661, 18, AlphaKind::Opaque, Argb(255, 200, 0, 0)));
    bar.SetPeak(Image(15, 18, AlphaKind::Straight, Argb(128, 0, 255, 0)));
    bar.SetPeakX(-1);
    bar.SetPosition(50);  // filled 0..329, the peak at 322..335
    const std::uint32_t overBar = bar.Buffer().Pixel(325, 9), overBack = bar.Buffer().Pixel(333, 9);
    EXPECT_EQ(overBar, Argb(255, 100, 128, 0));
    EXPECT_EQ(overBack, Argb(255, 0, 128, 0));
    EXPECT_EQ(bar.Buffer().Pixel(321, 9), Argb(255, 200, 0, 0));
    EXPECT_EQ(bar.Buffer().Pixel(336, 9), Argb(255, 0, 0, 0));
}

}  // namespace
}  // namespace vorn
