// The news view on litehtml: the module the launcher carries as a resource
// and loads after the window's first paint (see news_loader.h).
#include "frontends/windowed/lite_news_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <utility>

namespace vorn {

// The widget starts hidden, so its owner has to show it. The loader's results arrive as queued
// calls on this object, so Show runs from the event loop of the widget's own thread.
LiteNewsWidget::LiteNewsWidget(QWidget* parent, NewsViewHooks hooks, PageFetchLimits limits)
    : QWidget(parent),
      hooks_(std::move(hooks)),
      scrollBar_(new QScrollBar(Qt::Vertical, this)),
      // Back to this thread; dropped by Qt if the view goes before it runs.
      loader_([this](std::function<void()> call) { QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection); },
              std::make_shared<QtNewsDecoders>(), limits) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted: no flash of another colour
    setMouseTracking(true);
    scrollBar_->hide();
    scrollBar_->setSingleStep(20);
    // The bar's value is the only record of the scroll position, so whatever changes it, wheel,
    // drag or link, repaints here.
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this] { update(); });
    hide();
}

LiteNewsWidget::~LiteNewsWidget() = default;

void LiteNewsWidget::Load(const QUrl& address) {
    // Url() gives the requested address from now on; Show replaces it with the one the page
    // finally came from.
    url_ = address;
    loader_.Load(address.toString(QUrl::FullyEncoded).toStdString(), hooks_.fetch,
                 [this](std::shared_ptr<const FetchedPage> page) { Show(std::move(page)); });
}

void LiteNewsWidget::Show(std::shared_ptr<const FetchedPage> page) {
    url_ = QUrl(QString::fromStdString(page->url));
    // A failed fetch leaves the earlier document on show, although url_ already names the failed
    // page.
    if (!page->ok) {
        if (hooks_.loadFinished) hooks_.loadFinished(false);
        return;
    }
    // A pressed link belongs to the document about to go. That document is dropped before the next
    // one is made, so the two never share painter_.
    pressedLink_ = {};
    document_.reset();
    document_ = NewsDocument::Create(std::move(page), painter_);
    if (!document_) {
        if (hooks_.loadFinished) hooks_.loadFinished(false);
        return;
    }
    scrollBar_->setValue(0);
    LayOut();
    update();
    // Told last, when the page is laid out and PageHeight() is right.
    if (hooks_.loadFinished) hooks_.loadFinished(true);
}

void LiteNewsWidget::LayOut() {
    if (!document_) return;
    const int barWidth = scrollBar_->sizeHint().width();
    const bool scrolls = document_->LayOut(width(), height(), barWidth);
    scrollBar_->setGeometry(width() - barWidth, 0, barWidth, height());
    // The range is what does not fit: a page of 1000 in a view of 330 scrolls from 0 to 670, and a
    // shorter page gets 0.
    scrollBar_->setRange(0, std::max(0, document_->Height() - height()));
    scrollBar_->setPageStep(height());
    scrollBar_->setVisible(scrolls);
}

void LiteNewsWidget::SetBackground(const QColor& colour) {
    background_ = colour;
    update();
}

void LiteNewsWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    if (!document_) return;
    // isHidden() tells only whether the bar itself was hidden; isVisible() would also be false
    // while a parent is not shown.
    const int width = !scrollBar_->isHidden() ? this->width() - scrollBar_->width() : this->width();
    painter.setClipRect(0, 0, width, height());
    painter_.SetPainter(&painter);
    document_->Draw(scrollBar_->value(), {0, 0, width, height()});
    // The painter is a local of this call, so the pointer must be cleared before it goes.
    painter_.SetPainter(nullptr);
}

void LiteNewsWidget::resizeEvent(QResizeEvent*) { LayOut(); }

void LiteNewsWidget::wheelEvent(QWheelEvent* event) {
    if (scrollBar_->isHidden()) return event->ignore();
    // One notch of a wheel (120) scrolls three steps, as elsewhere on the desktop.
    const int notches = event->angleDelta().y();
    const int pixels = event->pixelDelta().y();
    // Pixel deltas win where a device sends them. Otherwise 120 gives 120 * 20 * 3 / 120 = 60
    // pixels; multiplying first keeps finer turns, so 15 still gives 7. The bar keeps the value
    // within its range.
    scrollBar_->setValue(scrollBar_->value() - (pixels ? pixels : notches * scrollBar_->singleStep() * 3 / 120));
    event->accept();
}

NewsLink LiteNewsWidget::LinkAt(QPoint widgetPoint) const {
    return document_ ? document_->LinkAt(widgetPoint.x(), widgetPoint.y(), scrollBar_->value()) : NewsLink{};
}

void LiteNewsWidget::mousePressEvent(QMouseEvent* event) {
    // Pressing another button forgets the link, so a click cannot be completed with buttons mixed.
    pressedLink_ = event->button() == Qt::LeftButton ? LinkAt(event->position().toPoint()) : NewsLink{};
}

void LiteNewsWidget::mouseReleaseEvent(QMouseEvent* event) {
    // Taken and cleared in one step, so each press counts for one release at most, even when that
    // release misses the link.
    const NewsLink pressed = std::exchange(pressedLink_, {});
    // A click is a press and a release over the same link.
    if (event->button() != Qt::LeftButton || !pressed || LinkAt(event->position().toPoint()) != pressed) return;
    Follow(pressed);
}

void LiteNewsWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    setCursor(LinkAt(at) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (document_ && document_->MouseOver(at.x(), at.y(), scrollBar_->value())) update();  // :hover styles
}

void LiteNewsWidget::leaveEvent(QEvent*) {
    unsetCursor();
    if (document_ && document_->MouseLeave()) update();
}

void LiteNewsWidget::Follow(const NewsLink& link) {
    // document_ is set here: a pressed link can only come from it, and Show clears the link when
    // the document changes.
    const NewsFollow follow = document_->Follow(link);
    switch (follow.kind) {
    case NewsFollow::Kind::Nothing: return;
    case NewsFollow::Kind::ScrollTo: scrollBar_->setValue(follow.scrollTo); return;
    case NewsFollow::Kind::Navigate: {
        const QUrl address(QString::fromStdString(follow.address));
        // The hook has the last word; without one, no link is loaded.
        if (hooks_.beforeNavigate && hooks_.beforeNavigate(address, true)) Load(address);
        return;
    }
    }
}

namespace {

// Passes the NewsView calls on to the widget it owns. The widget is also a Qt child of `parent`,
// so the view must be deleted before the parent, which would otherwise delete the widget too.
class LiteNewsView : public NewsView {
public:
    LiteNewsView(QWidget* parent, NewsViewHooks hooks) : widget_(std::make_unique<LiteNewsWidget>(parent, std::move(hooks))) {}

    QWidget* Widget() override { return widget_.get(); }
    void Load(const QUrl& address) override { widget_->Load(address); }
    QUrl Url() const override { return widget_->Url(); }
    void SetBackground(const QColor& colour) override { widget_->SetBackground(colour); }

private:
    std::unique_ptr<LiteNewsWidget> widget_;
};

}  // namespace

// The caller owns the view returned. `hooks` must not be null; it is copied, so it need not
// outlive the call.
NewsView* CreateLiteNewsView(QWidget* parent, const NewsViewHooks* hooks) { return new LiteNewsView(parent, *hooks); }

}  // namespace vorn

// C linkage and default visibility keep the name plain and exported, so that it can be looked up
// in the loaded module.
extern "C" __attribute__((visibility("default"))) vorn::NewsView* vorn_create_news_view(QWidget* parent,
                                                                                      const vorn::NewsViewHooks* hooks) {
    return vorn::CreateLiteNewsView(parent, hooks);
}
