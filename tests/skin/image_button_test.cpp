/*
 * Tests the cutting of animation strips into frames and a button that shows one picture per state.
 * The strip tests call CutFrameStrip directly on generated pictures. Most button tests share a
 * fixture that gives every state its own solid colour, so one pixel tells which picture is shown.
 * There, events go straight to the button and ticks are direct OnTimer calls, so a check can
 * follow each step at once. The last test repeats the clicks on a button inside a shown window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>

#include "skin/image_button.h"
#include "platform/dialogs.h"

namespace vorn {
namespace {

QImage Solid(QSize size, QRgb argb) {
    // A QImage made from a size and a format starts with undefined pixels, so the fill is what
    // gives the picture its content.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(argb);
    return image;
}

// A strip whose block i has the colour bytes blocks[i] and the alpha alphas[i].
QImage Strip(QSize frame, const std::vector<QRgb>& blocks) {
    // ARGB32 keeps colour bytes unmultiplied, so a block with alpha 7 still holds its exact
    // colours for the XOR. A premultiplied format would round them.
    QImage strip(frame.width(), frame.height() * static_cast<int>(blocks.size()), QImage::Format_ARGB32);
    for (int i = 0; i < static_cast<int>(blocks.size()); ++i)
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) strip.setPixel(x, i * frame.height() + y, blocks[i]);
    return strip;
}

TEST(FrameCutTest, EachFrameIsThePreviousFrameXorItsBlock) {
    // Block 0 alpha 200; the alpha of later blocks is ignored.
    const QImage strip = Strip({2, 2}, {qRgba(10, 20, 30, 200), qRgba(1, 2, 3, 7), qRgba(4, 4, 4, 99)});
    const FrameCut cut = CutFrameStrip(strip, {2, 2}, 3);
    ASSERT_EQ(cut.kind, FrameCut::Kind::Frames);
    ASSERT_EQ(cut.frames.size(), 3u);
    // Worked through for red: 10, then 10 ^ 1 = 11, then 11 ^ 4 = 15. Each step builds on the
    // frame before it, not on block 0, and alpha stays at 200 throughout.
    const QRgb expected[] = {qRgba(10, 20, 30, 200), qRgba(11, 22, 29, 200), qRgba(15, 18, 25, 200)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cut.frames[i].size(), QSize(2, 2));
        EXPECT_EQ(cut.frames[i].pixel(1, 1), expected[i]) << "frame " << i;
    }
}

TEST(FrameCutTest, SizesDecideBetweenStillFramesAndMismatch) {
    // Only the dimensions count here, so the pixels are left unset. 45 frames of 52 rows make
    // exactly 2340; 44 would need 2288, which is a mismatch. A picture of exactly one frame, or a
    // null one, is a still whatever the count.
    const QImage strip(182, 2340, QImage::Format_ARGB32);
    EXPECT_EQ(CutFrameStrip(strip, {182, 52}, 45).frames.size(), 45u);
    EXPECT_EQ(CutFrameStrip(strip, {182, 52}, 44).kind, FrameCut::Kind::Mismatch);
    EXPECT_EQ(CutFrameStrip(QImage(182, 52, QImage::Format_ARGB32), {182, 52}, 45).kind, FrameCut::Kind::Still);
    EXPECT_EQ(CutFrameStrip(QImage(), {182, 52}, 45).kind, FrameCut::Kind::Still);
    // Opaque pictures (no alpha) are cut too.
    const QImage rgb = Strip({1, 1}, {qRgb(10, 20, 30), qRgb(1, 2, 3)}).convertToFormat(QImage::Format_RGB888);
    const FrameCut cut = CutFrameStrip(rgb, {1, 1}, 2);
    ASSERT_EQ(cut.frames.size(), 2u);
    // Both blocks have alpha 255. XORing alpha along with the colours would give 0 here, so this
    // also checks that the second frame stays opaque.
    EXPECT_EQ(cut.frames[1].pixel(0, 0), qRgb(11, 22, 29));
}

// After SetUp the button is enabled, has one frame per picture and shows nothing yet. GoogleTest
// builds a new fixture object for each test, so neither clicks nor button state carry over.
class ImgBtnTest : public testing::Test {
protected:
    // All four are opaque and differ from each other, so none can be confused with the 0 that
    // Shown() returns when there is no picture.
    static constexpr QRgb kUp = 0xFFFF0000, kOver = 0xFF00FF00, kDown = 0xFF0000FF, kDis = 0xFF808080;

    void SetUp() override {
        button_.setObjectName("StartBtn");
        // The size comes before the pictures because SetUpPict measures its picture at once,
        // without waiting for a tick. At 4x4 each solid picture is exactly one frame.
        button_.resize(4, 4);
        button_.SetUpPict(Solid({4, 4}, kUp));
        button_.SetOverPict(Solid({4, 4}, kOver));
        button_.SetDownPict(Solid({4, 4}, kDown));
        button_.SetDisPict(Solid({4, 4}, kDis));
        QObject::connect(&button_, &ImageButton::clicked, [this] { ++clicks_; });
    }

    QRgb Shown() const { return button_.Picture().isNull() ? 0 : button_.Picture().pixel(0, 0); }

    void Mouse(QEvent::Type type, Qt::MouseButton button, QPoint at = {1, 1}) {
        // Qt's buttons() gives the state after the event: a press includes its own button, while
        // the release of the only held button leaves none.
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
        QMouseEvent event(type, at, button_.mapToGlobal(at), button, held, Qt::NoModifier);
        // sendEvent delivers directly and synchronously, with no hit test, so a release at {40,
        // 40} still reaches the 4x4 button.
        QApplication::sendEvent(&button_, &event);
    }
    void Press(Qt::MouseButton b = Qt::LeftButton) { Mouse(QEvent::MouseButtonPress, b); }
    void Release(QPoint at = {1, 1}, Qt::MouseButton b = Qt::LeftButton) {
        Mouse(QEvent::MouseButtonRelease, b, at);
    }
    void Enter() {
        QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&button_, &event);
    }
    void Leave() {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&button_, &event);
    }

    ImageButton button_;
    int clicks_ = 0;
};

TEST_F(ImgBtnTest, PressAndReleaseOverTheButtonClicksAndShowsNormal) {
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
    // The pointer never left, yet the release dropped the hover picture; it takes a new Leave and
    // Enter to bring it back.
    Leave();
    Enter();
    EXPECT_EQ(Shown(), kOver);
}

TEST_F(ImgBtnTest, HeldButtonKeepsPressedPictureOutsideAndDoesNotClickThere) {
    Press();
    Leave();
    EXPECT_EQ(Shown(), kDown);
    Enter();
    EXPECT_EQ(Shown(), kDown);
    Leave();
    // The point lies outside the 4x4 button, so the release ends the press without a click.
    Release({40, 40});
    EXPECT_EQ(clicks_, 0);
    EXPECT_EQ(Shown(), kUp);
    EXPECT_FALSE(button_.Pressed());
}

TEST_F(ImgBtnTest, RightButtonAndDisabledButtonChangeNothing) {
    Press(Qt::RightButton);
    Release({1, 1}, Qt::RightButton);
    EXPECT_TRUE(button_.Picture().isNull());
    EXPECT_FALSE(button_.Pressed());
    EXPECT_EQ(clicks_, 0);

    button_.SetEnabled(false);
    EXPECT_EQ(Shown(), kDis);
    EXPECT_EQ(button_.State(), ImageButtonState::ibDisabled);
    // A whole hover and click cycle while disabled must neither count a click nor replace the
    // disabled picture.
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

TEST_F(ImgBtnTest, ClickHandlerThatDisablesKeepsTheDisabledPicture) {
    // Slots run in the order they were connected, so the fixture's counter runs first and this one
    // then disables the button inside the signal. Drawing the normal picture after the signal
    // without looking at the state again would fail this test.
    QObject::connect(&button_, &ImageButton::clicked, [this] { button_.SetEnabled(false); });
    Press();
    Release();
    EXPECT_EQ(clicks_, 1);
    EXPECT_EQ(Shown(), kDis);
    EXPECT_EQ(button_.State(), ImageButtonState::ibDisabled);
    EXPECT_FALSE(button_.Pressed());
}

TEST_F(ImgBtnTest, ReleaseOfAPressBegunWhileEnabledStillArrives) {
    Press();
    button_.SetEnabled(false);
    EXPECT_TRUE(button_.Pressed());  // SetEnabled leaves Pressed alone
    Release();
    EXPECT_FALSE(button_.Pressed());
    EXPECT_EQ(Shown(), kDis);
}

TEST_F(ImgBtnTest, StripsAnimateAndStateSwitchKeepsTheFrameNumber) {
    // Three frames per picture; frame i of each state has blue byte i.
    auto strip = [](int red) {
        // The blue bytes XOR to 0, then 0 ^ 1 = 1, then 1 ^ 3 = 2, so blue equals the frame number
        // while red tells the state.
        return Strip({4, 4}, {qRgba(red, 0, 0, 255), qRgba(0, 0, 1, 255), qRgba(0, 0, 3, 255)});
    };
    button_.SetFramesCount(3);
    button_.StorePicture(ImageButtonState::ibUp, strip(10));
    button_.StorePicture(ImageButtonState::ibOver, strip(20));
    button_.OnTimer();  // cuts all four, shows up frame 0
    EXPECT_EQ(button_.FramesOf(ImageButtonState::ibUp).size(), 3u);
    EXPECT_EQ(button_.FramesOf(ImageButtonState::ibDown).size(), 0u);  // a still picture
    EXPECT_EQ(Shown(), qRgb(10, 0, 0));
    button_.OnTimer();
    EXPECT_EQ(Shown(), qRgb(10, 0, 1));
    // FrameIndex is the frame to be shown next: the tick showed frame 1 and moved on to 2. Enter
    // draws frame 2 without advancing, and the following tick wraps the index to 0.
    EXPECT_EQ(button_.FrameIndex(), 2u);
    Enter();
    EXPECT_EQ(Shown(), qRgb(20, 0, 2));  // frame 2 of the hover strip
    button_.OnTimer();
    EXPECT_EQ(button_.FrameIndex(), 0u);
    Press();
    EXPECT_EQ(Shown(), kDown);  // the still pressed picture
}

TEST_F(ImgBtnTest, SetFramesCountRecutsAtTheNextTick) {
    platform::RecordingDialogs dialogs;
    platform::ScopedDialogs scoped(dialogs);
    button_.OnTimer();
    button_.OnTimer();
    EXPECT_EQ(button_.FrameIndex(), 0u);  // one frame: always 0
    // StorePicture only stores. The earlier ticks have already done the cutting, so this 4x8 strip
    // stays uncut until SetFramesCount asks for a new cut; two frames of 4 rows then fit it
    // exactly.
    button_.StorePicture(ImageButtonState::ibUp, Strip({4, 4}, {qRgb(1, 1, 1), qRgb(2, 2, 2)}));
    button_.OnTimer();
    EXPECT_TRUE(button_.FramesOf(ImageButtonState::ibUp).empty());  // frames already cut: nothing new
    button_.SetFramesCount(2);
    EXPECT_EQ(button_.FrameIndex(), 0u);
    button_.OnTimer();
    EXPECT_EQ(button_.FramesOf(ImageButtonState::ibUp).size(), 2u);
    EXPECT_TRUE(dialogs.Boxes().empty());

    button_.SetFramesCount(0);
    // A count of 0 is raised to 1.
    EXPECT_EQ(button_.FramesCount(), 1u);
}

TEST_F(ImgBtnTest, StripOfTheWrongHeightIsReportedAndShownWhole) {
    platform::RecordingDialogs dialogs;
    platform::ScopedDialogs scoped(dialogs);
    button_.resize(182, 52);
    // 44 frames of 52 rows need 2288 rows and the strip has 2340. The caption gives the picture's
    // size first, then the expected one. SetUpPict reports this without a tick.
    button_.SetFramesCount(44);
    button_.SetUpPict(QImage(182, 2340, QImage::Format_ARGB32));
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "Wymiarowości się nie zgadzają w \"StartBtn\".");
    EXPECT_EQ(dialogs.Boxes()[0].caption, "182x2340; 182x2288");
    EXPECT_TRUE(button_.FramesOf(ImageButtonState::ibUp).empty());

    dialogs.Clear();
    button_.SetFramesCount(45);
    button_.SetUpPict(QImage(182, 2340, QImage::Format_ARGB32));
    button_.SetOverPict(QImage(182, 52, QImage::Format_ARGB32));
    EXPECT_EQ(button_.FramesOf(ImageButtonState::ibUp).size(), 45u);
    EXPECT_TRUE(button_.FramesOf(ImageButtonState::ibOver).empty());
    EXPECT_TRUE(dialogs.Boxes().empty());
}

// Start as the form has it: an AutoSize button with a strip for its normal
// and hover pictures and a still disabled one. Enabled before its first tick
// (a pass that ends at once), it shows the strip whole; the tick then cuts
// against the frame size, and no box appears.
TEST_F(ImgBtnTest, StripShownWholeBeforeTheFirstTickIsStillCutByTheFrameSize) {
    platform::RecordingDialogs dialogs;
    platform::ScopedDialogs scoped(dialogs);
    auto strip = [] { return Strip({4, 4}, {qRgba(9, 0, 0, 255), qRgba(0, 0, 1, 255), qRgba(0, 0, 3, 255)}); };
    button_.SetAutoSize(true);
    button_.SetFramesCount(3);
    button_.StorePicture(ImageButtonState::ibUp, strip());
    button_.StorePicture(ImageButtonState::ibOver, strip());
    button_.SetEnabled(false);
    button_.SetEnabled(true);
    // AutoSize has grown the widget to 4x12 while the frame size stays 4x4. Cutting by the
    // widget's size would expect 3 * 12 = 36 rows and raise a box.
    EXPECT_EQ(button_.size(), QSize(4, 12));  // the whole strip
    EXPECT_EQ(button_.FrameSize(), QSize(4, 4));
    button_.OnTimer();
    // The streamed message is evaluated only when the check fails, and then the list has an
    // element 0.
    EXPECT_TRUE(dialogs.Boxes().empty()) << dialogs.Boxes()[0].caption;
    EXPECT_EQ(button_.FramesOf(ImageButtonState::ibUp).size(), 3u);
    EXPECT_EQ(button_.size(), QSize(4, 4));
    EXPECT_EQ(Shown(), qRgb(9, 0, 0));
    // A picture that really does not fit is still reported.
    button_.SetEnabled(true);
    button_.SetDisPict(Solid({5, 4}, kDis));
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    // 5x4 is neither one 4x4 frame nor a 4x12 strip of three; the caption names the strip size as
    // the expected one.
    EXPECT_EQ(dialogs.Boxes()[0].caption, "5x4; 4x12");
}

TEST_F(ImgBtnTest, AutoSizeFollowsTheShownPicture) {
    button_.SetAutoSize(true);
    button_.StorePicture(ImageButtonState::ibUp, Solid({9, 7}, kUp));
    // The button is already enabled, but the call still draws the normal picture, and that is what
    // resizes the widget from 4x4 to 9x7.
    button_.SetEnabled(true);
    EXPECT_EQ(button_.size(), QSize(9, 7));
}

TEST_F(ImgBtnTest, IntervalDrivesTheTimerAtOnce) {
    EXPECT_EQ(button_.Timer().interval(), 1000);
    // The timer runs from construction on. The other fixture tests start no event loop, so they
    // get their ticks only from calling OnTimer.
    EXPECT_TRUE(button_.Timer().isActive());
    button_.SetInterval(30);
    EXPECT_EQ(button_.Timer().interval(), 30);
    EXPECT_EQ(button_.Interval(), 30u);
}

// Through the window system's own dispatch (offscreen platform): the press
// grabs the mouse, so the release reaches the button wherever it happens.
TEST(ImgBtnWindowTest, ClicksThroughTheWindowSystem) {
    QWidget window;
    window.resize(100, 60);
    // The window is the parent and deletes the button when it goes out of scope.
    auto* button = new ImageButton(&window);
    button->move(10, 10);
    button->resize(30, 20);
    button->SetUpPict(Solid({30, 20}, 0xFFFF0000));
    button->SetDownPict(Solid({30, 20}, 0xFF0000FF));
    int clicks = 0;
    QObject::connect(button, &ImageButton::clicked, [&] { ++clicks; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button->Picture().pixel(0, 0), 0xFF0000FFu);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button->Picture().pixel(0, 0), 0xFFFF0000u);

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    // The point is relative to the button, so in the window it is (70, 45): outside the 30x20
    // button but still inside the 100x60 window.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(60, 35));  // outside the button
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->Pressed());
    EXPECT_EQ(button->Picture().pixel(0, 0), 0xFFFF0000u);

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    button->SetEnabled(false);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(button->Pressed());
    EXPECT_EQ(clicks, 2);  // the press began on the enabled button
}

}  // namespace
}  // namespace vorn
