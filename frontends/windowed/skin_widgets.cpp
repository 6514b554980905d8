/*
 * Presents the core's button and progress bar as Qt widgets. Mouse events and timer ticks go into
 * the core; its changes come back through the presenter calls, which copy its bounds and picture
 * into the widget, and painting uses only that copy. A widget registers with its core when built
 * and withdraws when destroyed.
 */
#include "frontends/windowed/skin_widgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <climits>

#include "frontends/windowed/qt_image.h"

namespace vorn {
namespace {

MouseButton FromQt(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton: return MouseButton::Left;
    case Qt::RightButton: return MouseButton::Right;
    case Qt::MiddleButton: return MouseButton::Middle;
    default: return MouseButton::Other;
    }
}

}  // namespace

ImageButton::ImageButton(QWidget* parent) : ImageButton(*new SkinButton, parent) {
    // Takes over the core allocated above; for a core passed in by the caller own_ stays null, and
    // the widget does not delete it.
    own_.reset(&core_);
    core_.SetBounds(FromQRect(geometry()));
}

ImageButton::ImageButton(SkinButton& core, QWidget* parent) : QWidget(parent), core_(core) {
    core_.SetPresenter(this);
    core_.onClick = [this] { emit clicked(); };
    // Fetches the bounds and picture the core already has, from before this widget became its
    // presenter.
    ButtonChanged();
    timer_.setInterval(static_cast<int>(core_.Interval()));
    connect(&timer_, &QTimer::timeout, this, [this] { core_.Tick(); });
    timer_.start();
}

ImageButton::~ImageButton() {
    timer_.stop();
    // The members are still alive here, an owned core included. A core that lives on must not keep
    // calling into this widget, neither as presenter nor through onClick, which captured `this`.
    core_.SetPresenter(nullptr);
    core_.onClick = nullptr;
}

void ImageButton::SetBounds(const QRect& bounds) { core_.SetBounds(FromQRect(bounds)); }

void ImageButton::ButtonChanged() {
    const QRect bounds = ToQRect(core_.Bounds());
    if (geometry() != bounds) setGeometry(bounds);
    shown_ = ToQImage(core_.Picture());
    update();
}

void ImageButton::IntervalChanged(unsigned milliseconds) {
    // QTimer takes an int: 3000000000 would turn negative in the cast, so it is held at INT_MAX.
    timer_.setInterval(static_cast<int>(std::min<unsigned>(milliseconds, INT_MAX)));
}

// The widget stays enabled for Qt: the core takes or ignores the mouse by
// its own state (a release still ends a press begun while it was enabled).
void ImageButton::mousePressEvent(QMouseEvent* event) {
    core_.MouseDown(FromQt(event->button()));
    QWidget::mousePressEvent(event);
}

void ImageButton::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that took the press even when the pointer has left it, so
    // the core is told whether it is still over the button.
    core_.MouseUp(FromQt(event->button()), rect().contains(event->position().toPoint()));
    QWidget::mouseReleaseEvent(event);
}

void ImageButton::enterEvent(QEnterEvent* event) {
    core_.MouseEnter();
    QWidget::enterEvent(event);
}

void ImageButton::leaveEvent(QEvent* event) {
    core_.MouseLeave();
    QWidget::leaveEvent(event);
}

void ImageButton::paintEvent(QPaintEvent*) {
    if (shown_.isNull()) return;
    QPainter painter(this);
    painter.drawImage(0, 0, shown_);
}

ImageProgressBar::ImageProgressBar(QWidget* parent) : ImageProgressBar(*new SkinProgressBar, parent) {
    own_.reset(&core_);
}

ImageProgressBar::ImageProgressBar(SkinProgressBar& core, QWidget* parent) : QWidget(parent), core_(core) {
    // Qt no longer clears the background before a paint, so the picture has to cover the whole
    // bar; pixels it misses are not erased.
    setAttribute(Qt::WA_OpaquePaintEvent);
    core_.SetPresenter(this);
    BarChanged();
}

ImageProgressBar::~ImageProgressBar() { core_.SetPresenter(nullptr); }

void ImageProgressBar::SetBounds(const QRect& bounds) { core_.SetBounds(FromQRect(bounds)); }

void ImageProgressBar::BarChanged() {
    const QRect bounds = ToQRect(core_.Bounds());
    if (geometry() != bounds) setGeometry(bounds);
    shown_ = ToQImage(core_.Buffer());
    // Every change shows at once: a visible bar is painted now.
    if (isVisible())
        repaint();
}

void ImageProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, shown_);
}

}  // namespace vorn
