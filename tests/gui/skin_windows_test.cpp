// The two skin windows: the foreground's region and drag mask, dragging and
// moving together.
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "frontends/windowed/skin_widgets.h"
#include "tests/gui/gui_rig.h"

namespace vorn::test {
namespace {

// Checks the foreground's region and drag mask, where its controls sit, and how it and the
// backdrop move together. One fixture has a rig from which each test makes a foreground alone; the
// other shows a backdrop with a foreground over it, both at (100, 100), and puts them in the
// globals MainForm and MainFormFG. Mouse input goes to a window as Qt events built by hand, and
// the outcome is read from the window positions and the global DragHit.
class ForegroundWindow : public ::testing::Test {
protected:
    GuiRig rig;
};

TEST_F(ForegroundWindow, RegionCoversNewsPanelAndVisibleControlsOnly) {
    auto fg = rig.MakeForeground();
    const QRegion region = fg->mask();
    EXPECT_TRUE(region.contains(fg->Panel1->geometry().center()));       // hidden, still in the region
    EXPECT_TRUE(region.contains(fg->lblStatus->geometry().center()));
    EXPECT_TRUE(region.contains(fg->total_progress->geometry().center()));
    EXPECT_TRUE(region.contains(fg->CloseBtn->geometry().topLeft()));
    EXPECT_FALSE(region.contains(QPoint(5, 5)));                           // skin only: the backdrop's
    EXPECT_FALSE(region.contains(fg->engBtn->geometry().center()));       // hidden button
    EXPECT_FALSE(region.contains(fg->file_progress->geometry().topLeft()));  // hidden bar
    // The offset counts from the button's corner, so it is shifted into window coordinates. The
    // next pixel to the right must still be covered, which keeps the hole from growing that way.
    const QPoint hole = fg->StartBtn->geometry().topLeft() + kStartBtnHole;
    EXPECT_FALSE(region.contains(hole));  // a click there reaches the backdrop
    EXPECT_TRUE(region.contains(hole + QPoint(1, 0)));
    ASSERT_TRUE(rig.WaitForPass(*fg));
}

TEST_F(ForegroundWindow, DragMaskIsWhiteOnTaggedNonButtonControls) {
    auto fg = rig.MakeForeground();
    const PixelMask& mask = fg->DragMask();
    EXPECT_EQ(mask.Dimensions(), (Size{980, 600}));
    // Turns a QPoint into the core's point type. The call needs its vorn:: prefix because the
    // lambda's own name hides the function.
    const auto IsDragArea = [](const PixelMask& mask, QPoint p) { return vorn::IsDragArea(mask, {p.x(), p.y()}); };
    for (QWidget* w : {static_cast<QWidget*>(fg->lblStatus), static_cast<QWidget*>(fg->downloadStatus),
                       static_cast<QWidget*>(fg->speedStatus), static_cast<QWidget*>(fg->total_progress)})
        EXPECT_TRUE(IsDragArea(mask, w->geometry().center())) << w->objectName().toStdString();
    // Panel1 belongs to the region but not to the drag mask: the window covers it, yet a press
    // there must not start a drag.
    for (QWidget* w : {static_cast<QWidget*>(fg->Panel1), static_cast<QWidget*>(fg->StartBtn),
                       static_cast<QWidget*>(fg->CloseBtn), static_cast<QWidget*>(fg->fileProgress),
                       static_cast<QWidget*>(fg->file_progress)})
        EXPECT_FALSE(IsDragArea(mask, w->geometry().center())) << w->objectName().toStdString();
    ASSERT_TRUE(rig.WaitForPass(*fg));
}

TEST_F(ForegroundWindow, ControlsFollowTheForm) {
    auto fg = rig.MakeForeground();
    // An ASSERT, because front() and back() below are undefined on an empty list.
    ASSERT_EQ(fg->Controls().size(), 20u);
    EXPECT_EQ(fg->Controls().front(), fg->background);
    EXPECT_EQ(fg->Controls().back(), fg->Panel1);
    EXPECT_EQ(fg->lblStatus->geometry(), QRect(236, 497, 477, 17));
    EXPECT_EQ(fg->StartBtn->geometry(), QRect(729, 462, 182, 52));
    EXPECT_EQ(fg->StartBtn->FramesCount(), 45u);
    EXPECT_EQ(fg->StartBtn->Interval(), 30u);
    EXPECT_EQ(fg->Controller().Controls().Place("secondlangBtn").tag, 100);
    EXPECT_EQ(fg->lblStatus->textFormat(), Qt::PlainText);  // manifest paths are never markup
    EXPECT_EQ(fg->lblStatus->font().family(), "Cambria");
    ASSERT_TRUE(rig.WaitForPass(*fg));
}

class TwoWindows : public ::testing::Test {
protected:
    void SetUp() override {
        backdrop = std::make_unique<SkinForm>();
        MainForm = backdrop.get();
        backdrop->FormCreate();
        backdrop->move(100, 100);
        backdrop->show();
        foreground = rig.MakeForeground(backdrop.get());
        MainFormFG = foreground.get();
        // Both windows start at the same place; the positions expected in the tests are counted
        // from (100, 100).
        foreground->move(backdrop->pos());
        foreground->show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(rig.WaitForPass(*foreground));
    }
    void TearDown() override {
        // The foreground was made with a plain pointer to the backdrop, so it goes first.
        foreground.reset();
        backdrop.reset();
    }

    // sendEvent delivers at once and to this window itself, even where a child control lies under
    // the point.
    void Press(SkinForm& window, QPoint local) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), QPointF(window.mapToGlobal(local)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
    }
    void DragTo(SkinForm& window, QPoint global) {
        // A move has no button that caused it, so the left button appears only among those held
        // down.
        QMouseEvent move(QEvent::MouseMove, QPointF(window.mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &move);
        // The local position is worked out again, because the window may have moved during the
        // event before.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(window.mapFromGlobal(global)), QPointF(global),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &release);
    }

    GuiRig rig;
    std::unique_ptr<SkinForm> backdrop;
    std::unique_ptr<SkinForm> foreground;
};

TEST_F(TwoWindows, BackdropKeepsOnlyTheSkin) {
    EXPECT_TRUE(backdrop->Controls().empty());
    EXPECT_EQ(backdrop->size(), QSize(980, 600));
    EXPECT_TRUE(backdrop->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(backdrop->SkinPicture().pixel(0, 0), qRgba(0, 0, 0, 0));
    EXPECT_TRUE(foreground->windowFlags().testFlag(Qt::Tool));  // no taskbar entry of its own
}

TEST_F(TwoWindows, DraggingTheStatusMovesBothWindows) {
    const QPoint start = foreground->lblStatus->geometry().center();
    Press(*foreground, start);
    EXPECT_TRUE(DragHit);
    // The label's centre is (474, 505) in the window. The target lies (50, 40) further on, so both
    // windows go from (100, 100) to (150, 140).
    DragTo(*foreground, foreground->mapToGlobal(start) + QPoint(50, 40));
    QCoreApplication::processEvents();
    EXPECT_EQ(foreground->pos(), QPoint(150, 140));
    EXPECT_EQ(backdrop->pos(), QPoint(150, 140));
}

TEST_F(TwoWindows, PressOnNewsPanelOrButtonStartsNoDrag) {
    // The region test shows (5, 5) to be outside the foreground's mask. An event sent directly
    // ignores that mask, so here it is the drag decision that must refuse the press.
    for (QPoint local : {foreground->Panel1->geometry().center(), QPoint(5, 5)}) {
        Press(*foreground, local);
        EXPECT_FALSE(DragHit);
        DragTo(*foreground, foreground->mapToGlobal(local) + QPoint(30, 30));
        EXPECT_EQ(foreground->pos(), QPoint(100, 100));
        EXPECT_EQ(backdrop->pos(), QPoint(100, 100));
    }
}

TEST_F(TwoWindows, DraggingTheBackdropBringsTheForeground) {
    Press(*backdrop, QPoint(20, 20));
    // DragHit stays false here, yet the backdrop moves: (100 - 30, 100 + 15) is (70, 115).
    EXPECT_FALSE(DragHit);
    DragTo(*backdrop, backdrop->mapToGlobal(QPoint(20, 20)) + QPoint(-30, 15));
    QCoreApplication::processEvents();
    EXPECT_EQ(backdrop->pos(), QPoint(70, 115));
    EXPECT_EQ(foreground->pos(), QPoint(70, 115));
}

TEST_F(TwoWindows, ForegroundMovedByProgramDoesNotPullTheBackdrop) {
    // The flag is global, so it is cleared here in case an earlier drag left it set.
    DragHit = false;
    foreground->move(300, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(backdrop->pos(), QPoint(100, 100));
}

TEST_F(TwoWindows, DisabledWindowsDoNotFollowEachOther) {
    backdrop->setEnabled(false);
    // With the backdrop enabled, moving it would bring the foreground along, as the drag test
    // above shows.
    backdrop->move(400, 10);
    QCoreApplication::processEvents();
    EXPECT_EQ(foreground->pos(), QPoint(100, 100));
    backdrop->setEnabled(true);
}

}  // namespace
}  // namespace vorn::test
