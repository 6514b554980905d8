#include <gtest/gtest.h>

#include "platform/dialogs.h"
#include "skin/skin_button.h"

namespace vorn {
namespace {

constexpr std::uint32_t Rgba(unsigned r, unsigned g, unsigned b, unsigned a) { return Argb(a, r, g, b); }
constexpr std::uint32_t Rgb(unsigned r, unsigned g, unsigned b) { return Argb(255, r, g, b); }

Image Solid(Size size, std::uint32_t argb) { return Image(size.width, size.height, AlphaKind::Straight, argb); }

// A strip whose block i has the colour bytes blocks[i] and the alpha alphas[i].
Image Strip(Size frame, const std::vector<std::uint32_t>& blocks) {
    Image strip(frame.width, frame.height * static_cast<int>(blocks.size()), AlphaKind::Straight);
    for (int i = 0; i < static_cast<int>(blocks.size()); ++i)
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) strip.SetPixel(x, i * frame.height + y, blocks[i]);
    return strip;
}

TEST(FrameCutTest, EachFrameIsThePreviousFrameXorItsBlock) {
    // Block 0 alpha 200; the alpha of later blocks is ignored.
    const Image strip = Strip({2, 2}, {Rgba(10, 20, 30, 200), Rgba(1, 2, 3, 7), Rgba(4, 4, 4, 99)});
    const FrameCut cut = CutFrameStrip(strip, {2, 2}, 3);
    ASSERT_EQ(cut.kind, FrameCut::Kind::Frames);
    ASSERT_EQ(cut.frames.size(), 3u);
    const std::uint32_t expected[] = {Rgba(10, 20, 30, 200), Rgba(11, 22, 29, 200), Rgba(15, 18, 25, 200)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cut.frames[i].Dimensions(), (Size{2, 2}));
        EXPECT_EQ(cut.frames[i].Pixel(1, 1), expected[i]) << "frame " << i;
    }
}

TEST(FrameCutTest, SizesDecideBetweenStillFramesAndMismatch) {
    const Image strip(182, 2340, AlphaKind::Straight);
    EXPECT_EQ(CutFrameStrip(strip, {182, 52}, 45).frames.size(), 45u);
    EXPECT_EQ(CutFrameStrip(strip, {182, 52}, 44).kind, FrameCut::Kind::Mismatch);
    EXPECT_EQ(CutFrameStrip(Image(182, 52, AlphaKind::Straight), {182, 52}, 45).kind, FrameCut::Kind::Still);
    EXPECT_EQ(CutFrameStrip(Image(), {182, 52}, 45).kind, FrameCut::Kind::Still);
    // Opaque pictures (no alpha) are cut too, and stay opaque.
    Image rgb = Strip({1, 1}, {Rgb(10, 20, 30), Rgb(1, 2, 3)});
    rgb.SetAlpha(AlphaKind::Opaque);
    const FrameCut cut = CutFrameStrip(rgb, {1, 1}, 2);
    ASSERT_EQ(cut.frames.size(), 2u);
    EXPECT_EQ(cut.frames[1].Pixel(0, 0), Rgb(11, 22, 29));
    EXPECT_FALSE(cut.frames[1].HasAlpha());
}

class SkinButtonTest : public testing::Test {
protected:
    static constexpr std::uint32_t kUp = 0xFFFF0000, kOver = 0xFF00FF00, kDown = 0xFF0000FF, kDis = 0xFF808080;

    void SetUp() override {
        button_.SetName("StartBtn");
        button_.SetBounds({0, 0, 4, 4});
        button_.SetUpPict(Solid({4, 4}, kUp));
        button_.SetOverPict(Solid({4, 4}, kOver));
        button_.SetDownPict(Solid({4, 4}, kDown));
        button_.SetDisPict(Solid({4, 4}, kDis));
        button_.onClick = [this] { ++clicks_; };
    }

    std::uint32_t Shown() const { return button_.Picture().Empty() ? 0 : button_.Picture().Pixel(0, 0); }

    void Press(MouseButton b = MouseButton::Left) { button_.MouseDown(b); }
    void Release(Point at = {1, 1}, MouseButton b = MouseButton::Left) {
        const Size size = button_.Bounds().Dimensions();
        button_.MouseUp(b, Rect{0, 0, size.width, size.height}.Contains(at));
    }
    void Enter() { button_.MouseEnter(); }
    void Leave() { button_.MouseLeave(); }

    SkinButton button_;
    int clicks_ = 0;
};

TEST_F(SkinButtonTest, PressAndReleaseOverTheButtonClicksAndShowsNormal) {
    Enter();
    EXPECT_EQ(Shown(), kOver);
    Press();
    EXPECT_EQ(Shown(), kDown);
    EXPECT_TRUE(button_.Pressed());
    EXPECT_EQ(button_.State(), ImageButtonState::ibDown);
    Release();
    EXPECT_EQ(clicks_, 1);
    EXPECT_EQ(Shown(), kUp);  // not the hover picture
    EXPECT_EQ(button_.State(), ImageButtonState::ibUp);
    EXPECT_FALSE(button_.Pressed());
    Leave();
    Enter();
    EXPECT_EQ(Shown(), kOver);
}

TEST_F(SkinButtonTest, HeldButtonKeepsPressedPictureOutsideAndDoesNotClickThere) {
    Press();
    Leave();
    EXPECT_EQ(Shown(), kDown);
    Enter();
    EXPECT_EQ(Shown(), kDown);
    Leave();
    Release({40, 40});
    EXPECT_EQ(clicks_, 0);
    EXPECT_EQ(Shown(), kUp);
    EXPECT_FALSE(button_.Pressed());
}

TEST_F(SkinButtonTest, RightButtonAndDisabledButtonChangeNothing) {
    Press(MouseButton::Right);
    Release({1, 1}, MouseButton::Right);
    EXPECT_TRUE(button_.Picture().Empty());
    EXPECT_FALSE(button_.Pressed());
    EXPECT_EQ(clicks_, 0);

    button_.SetEnabled(false);
    EXPECT_EQ(Shown(), kDis);
    EXPECT_EQ(button_.State(), ImageButtonState::ibDisabled);
    Enter();
    Press();
    Release();
    Leave();
    EXPECT_EQ(Shown(), kDis);
    EXPECT_EQ(clicks_, 0);

    button_.SetEnabled(true);
    EXPECT_EQ(Shown(), kUp);
    EXPECT_EQ(button_.State(), ImageButtonState::ibUp);
}

TEST_F(SkinButtonTest, ClickHandlerThatDisablesKeepsTheDisabledPicture) {
    button_.onClick = [this] { ++clicks_; button_.SetEnabled(false); };
    Press();
    Release();
    EXPECT_EQ(clicks_, 1);
    EXPECT_EQ(Shown(), kDis);
    EXPECT_EQ(button_.State(), ImageButtonState::ibDisabled);
    EXPECT_FALSE(button_.Pressed());
}

TEST_F(SkinButtonTest, ReleaseOfAPressBegunWhileEnabledStillArrives) {
    Press();
    button_.SetEnabled(false);
    EXPECT_TRUE(button_.Pressed());  // SetEnabled leaves Pressed alone
    Release();
    EXPECT_FALSE(button_.Pressed());
    EXPECT_EQ(Shown(), kDis);
}

TEST_F(SkinButtonTest, StripsAnimateAndStateSwitchKeepsTheFrameNumber) {
    // Three frames per picture; frame i of each state has blue byte i.
    auto strip = [](int red) {
        return Strip({4, 4}, {Rgba(red, 0, 0, 255), Rgba(0, 0, 1, 255), Rgba(0, 0, 3, 255)});
    };
    button_.SetFramesCount(3);
    button_.StorePicture(ImageButtonState::ibUp, strip(10));
    button_.StorePicture(ImageButtonState::ibOver, strip(20));
    button_.Tick();  // cuts all four, shows up frame 0
    EXPECT_EQ(button_.FramesOf(ImageButtonState::ibUp).size(), 3u);
    EXPECT_EQ(button_.FramesOf(ImageButtonState::ibDown).size(), 0u);  // a still picture
    EXPECT_EQ(Shown(), Rgb(10, 0, 0));
    button_.Tick();
    EXPECT_EQ(Shown(), Rgb(10, 0, 1));
    EXPECT_EQ(button_.FrameIndex(), 2u);
    Enter();
    EXPECT_EQ(Shown(), Rgb(20, 0, 2));  // frame 2 of the hover strip
    button_.Tick();
    EXPECT_EQ(button_.FrameIndex(), 0u);
    Press();
    EXPECT_EQ(Shown(), kDown);  // the still pressed picture
}

TEST_F(SkinButtonTest, SetFramesCountRecutsAtTheNextTick) {
    platform::RecordingDialogs dialogs;
    platform::ScopedDialogs scoped(dialogs);
    button_.Tick();
    button_.Tick();
    EXPECT_EQ(button_.FrameIndex(), 0u);  // one frame: always 0
    button_.StorePicture(ImageButtonState::ibUp, Strip({4, 4}, {Rgb(1, 1, 1), Rgb(2, 2, 2)}));
    button_.Tick();
    EXPECT_TRUE(button_.FramesOf(ImageButtonState::ibUp).empty());  // frames already cut: nothing new
    button_.SetFramesCount(2);
    EXPECT_EQ(button_.FrameIndex(), 0u);
    button_.Tick();
    EXPECT_EQ(button_.FramesOf(ImageButtonState::ibUp).size(), 2u);
    EXPECT_TRUE(dialogs.Boxes().empty());

    button_.SetFramesCount(0);
    EXPECT_EQ(button_.FramesCount(), 1u);
}

TEST_F(SkinButtonTest, StripOfTheWrongHeightIsReportedAndShownWhole) {
    platform::RecordingDialogs dialogs;
    platform::ScopedDialogs scoped(dialogs);
    button_.SetBounds({0, 0, 182, 52});
    button_.SetFramesCount(44);
    button_.SetUpPict(Image(182, 2340, AlphaKind::Straight));
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "Wymiarowości się nie zgadzają w \"StartBtn\".");
    EXPECT_EQ(dialogs.Boxes()[0].caption, "182x2340; 182x2288");
    EXPECT_TRUE(button_.FramesOf(ImageButtonState::ibUp).empty());

    dialogs.Clear();
    button_.SetFramesCount(45);
    button_.SetUpPict(Image(182, 2340, AlphaKind::Straight));
    button_.SetOverPict(Image(182, 52, AlphaKind::Straight));
    EXPECT_EQ(button_.FramesOf(ImageButtonState::ibUp).size(), 45u);
    EXPECT_TRUE(button_.FramesOf(ImageButtonState::ibOver).empty());
    EXPECT_TRUE(dialogs.Boxes().empty());
}

// Start as the form has it: an AutoSize button with a strip for its normal
// and hover pictures and a still disabled one. Enabled before its first tick
// (a pass that ends at once), it shows the strip whole; the tick then cuts
// against the frame size, and no box appears.
TEST_F(SkinButtonTest, StripShownWholeBeforeTheFirstTickIsStillCutByTheFrameSize) {
    platform::RecordingDialogs dialogs;
    platform::ScopedDialogs scoped(dialogs);
    auto strip = [] { return Strip({4, 4}, {Rgba(9, 0, 0, 255), Rgba(0, 0, 1, 255), Rgba(0, 0, 3, 255)}); };
    button_.SetAutoSize(true);
    button_.SetFramesCount(3);
    button_.StorePicture(ImageButtonState::ibUp, strip());
    button_.StorePicture(ImageButtonState::ibOver, strip());
    button_.SetEnabled(false);
    button_.SetEnabled(true);
    EXPECT_EQ(button_.Bounds().Dimensions(), (Size{4, 12}));  // the whole strip
    EXPECT_EQ(button_.FrameSize(), (Size{4, 4}));
    button_.Tick();
    EXPECT_TRUE(dialogs.Boxes().empty()) << dialogs.Boxes()[0].caption;
    EXPECT_EQ(button_.FramesOf(ImageButtonState::ibUp).size(), 3u);
    EXPECT_EQ(button_.Bounds().Dimensions(), (Size{4, 4}));
    EXPECT_EQ(Shown(), Rgb(9, 0, 0));
    // A picture that really does not fit is still reported.
    button_.SetEnabled(true);
    button_.SetDisPict(Solid({5, 4}, kDis));
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].caption, "5x4; 4x12");
}

TEST_F(SkinButtonTest, AutoSizeFollowsTheShownPicture) {
    button_.SetAutoSize(true);
    button_.StorePicture(ImageButtonState::ibUp, Solid({9, 7}, kUp));
    button_.SetEnabled(true);
    EXPECT_EQ(button_.Bounds(), (Rect{0, 0, 9, 7}));
}

// The presenter restarts its timer with the new interval at once.
TEST_F(SkinButtonTest, IntervalReachesThePresenterAtOnce) {
    struct Presenter : SkinButton::Presenter {
        unsigned interval = 0;
        int changes = 0;
        void ButtonChanged() override { ++changes; }
        void IntervalChanged(unsigned milliseconds) override { interval = milliseconds; }
    } presenter;
    EXPECT_EQ(button_.Interval(), 1000u);  // until told otherwise
    button_.SetPresenter(&presenter);
    button_.SetInterval(30);
    EXPECT_EQ(presenter.interval, 30u);
    EXPECT_EQ(button_.Interval(), 30u);
    Enter();
    EXPECT_EQ(presenter.changes, 1);  // a new picture to show
}

}  // namespace
}  // namespace vorn
