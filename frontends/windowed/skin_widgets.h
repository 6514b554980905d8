#pragma once
// The skinned controls on Qt: widgets that present the window core's button
// and progress bar (skin/skin_button.h, skin/skin_progress_bar.h). They only
// forward the mouse and a timer to the core and paint what it shows; the
// core decides everything else.
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "skin/skin_button.h"
#include "skin/skin_progress_bar.h"

namespace vorn {

class ImageButton : public QWidget, private SkinButton::Presenter {
    Q_OBJECT
public:
    // A button of its own, or one presenting `core` (which outlives it).
    explicit ImageButton(QWidget* parent = nullptr);
    ImageButton(SkinButton& core, QWidget* parent);
    ~ImageButton() override;

    SkinButton& Core() { return core_; }
    const SkinButton& Core() const { return core_; }

    // Where the button is: the core's bounds, which the widget follows.
    void SetBounds(const QRect& bounds);

    // The few calls the launcher makes, passed on to the core.
    void SetEnabled(bool enabled) { core_.SetEnabled(enabled); }
    bool Enabled() const { return core_.Enabled(); }
    const Image& Picture() const { return core_.Picture(); }
    unsigned FramesCount() const { return core_.FramesCount(); }
    unsigned Interval() const { return core_.Interval(); }
    const QTimer& Timer() const { return timer_; }

signals:
    // Left button pressed on the enabled button and released over it;
    // emitted before the button's own release handling.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ButtonChanged() override;
    void IntervalChanged(unsigned milliseconds) override;

    std::unique_ptr<SkinButton> own_;
    SkinButton& core_;
    QTimer timer_;
    QImage shown_;  // the core's picture as Qt draws it
};

class ImageProgressBar : public QWidget, private SkinProgressBar::Presenter {
    Q_OBJECT
public:
    explicit ImageProgressBar(QWidget* parent = nullptr);
    ImageProgressBar(SkinProgressBar& core, QWidget* parent);
    ~ImageProgressBar() override;

    SkinProgressBar& Core() { return core_; }
    const SkinProgressBar& Core() const { return core_; }
    void SetBounds(const QRect& bounds);

    // What the engine sets and reads, passed on to the core.
    void SetPosition(std::int64_t position) { core_.SetPosition(position); }
    void SetMax(std::int64_t max) { core_.SetMax(max); }
    std::int64_t Position() const { return core_.Position(); }
    std::int64_t Max() const { return core_.Max(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void BarChanged() override;

    std::unique_ptr<SkinProgressBar> own_;
    SkinProgressBar& core_;
    QImage shown_;
};

}  // namespace vorn
