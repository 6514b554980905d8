// The core's button presented as a Qt widget: mouse through the window
// system, and the widget following the core's bounds.
#include <QTest>
#include <gtest/gtest.h>

#include "frontends/windowed/skin_widgets.h"

namespace vorn {
namespace {

Image Solid(Size size, std::uint32_t argb) { return Image(size.width, size.height, AlphaKind::Straight, argb); }

// Through the window system's own dispatch (offscreen platform): the press
// grabs the mouse, so the release reaches the button wherever it happens.
TEST(ImgBtnWindowTest, ClicksThroughTheWindowSystem) {
    QWidget window;
    window.resize(100, 60);
    auto* button = new ImageButton(&window);
    button->SetBounds(QRect(10, 10, 30, 20));
    button->Core().SetUpPict(Solid({30, 20}, 0xFFFF0000));
    button->Core().SetDownPict(Solid({30, 20}, 0xFF0000FF));
    int clicks = 0;
    QObject::connect(button, &ImageButton::clicked, [&] { ++clicks; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(button->geometry(), QRect(10, 10, 30, 20));

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button->Picture().Pixel(0, 0), 0xFF0000FFu);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button->Picture().Pixel(0, 0), 0xFFFF0000u);

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(60, 35));  // outside the button
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->Core().Pressed());
    EXPECT_EQ(button->Picture().Pixel(0, 0), 0xFFFF0000u);

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    button->SetEnabled(false);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(button->Core().Pressed());
    EXPECT_EQ(clicks, 2);  // the press began on the enabled button

    // AutoSize: the widget takes the size of the picture the core shows.
    button->Core().SetAutoSize(true);
    button->Core().ShowPicture(Solid({12, 7}, 0xFF00FF00));
    EXPECT_EQ(button->geometry(), QRect(10, 10, 12, 7));
    button->Core().SetInterval(30);
    EXPECT_EQ(button->Timer().interval(), 30);
}

}  // namespace
}  // namespace vorn
