// The news view on litehtml: the module the launcher carries as a resource
// and loads after the window's first paint (see news_loader.h).
#include "frontends/windowed/lite_news_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QWheelEvent>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

namespace vorn {

LiteNewsWidget::LiteNewsWidget(QWidget* parent, NewsViewHooks hooks, PageFetchLimits limits)
    : QWidget(parent), hooks_(std::move(hooks)), limits_(limits), scrollBar_(new QScrollBar(Qt::Vertical, this)) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted: no flash of another colour
    setMouseTracking(true);
    scrollBar_->hide();
    scrollBar_->setSingleStep(20);
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this] { update(); });
    hide();
}

// What the view and its fetching thread share. The thread tells the view of
// its page only while the view is there; once stopped, it starts no transfer
// any more.
struct LiteNewsWidget::FetchTask {
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::condition_variable changed;
    LiteNewsWidget* view = nullptr;  // null once the view has stopped the fetch
    bool inTransfer = false;
    bool done = false;
};

namespace {

// How long a view that stops its fetch waits for a page's discovery layout,
// which cannot be interrupted (a crafted page's style rules can take
// seconds); then the thread is left to finish alone.
constexpr std::chrono::milliseconds kLayoutStopWait{200};

}  // namespace

LiteNewsWidget::~LiteNewsWidget() { StopFetch(); }

void LiteNewsWidget::StopFetch() {
    if (!task_) return;
    bool done = false;
    {
        std::unique_lock lock(task_->mutex);
        task_->cancel = true;
        task_->view = nullptr;
        // A transfer notices within a moment (libcurl asks for it many times a second).
        task_->changed.wait(lock, [this] { return task_->done || !task_->inTransfer; });
        task_->changed.wait_for(lock, kLayoutStopWait, [this] { return task_->done; });
        done = task_->done;
    }
    // Left alone, the thread only finishes its layout: it needs nothing of
    // the view's, starts no transfer and touches no toolkit state.
    if (fetcher_.joinable()) {
        if (done)
            fetcher_.join();
        else
            fetcher_.detach();
    }
    task_.reset();
}

void LiteNewsWidget::Load(const QUrl& address) {
    StopFetch();
    url_ = address;
    const std::uint64_t generation = ++generation_;
    task_ = std::make_shared<FetchTask>();
    task_->view = this;
    // Each transfer starts only while the fetch is wanted, and the view
    // knows while one runs.
    DocumentFetch fetch;
    if (hooks_.fetch)
        fetch = [task = task_, fetch = hooks_.fetch](const std::string& url, const BoundedGetLimits& limits,
                                                     const std::atomic<bool>* cancel) {
            {
                std::lock_guard lock(task->mutex);
                if (task->cancel) return BoundedGetResult{.error = "cancelled"};
                task->inTransfer = true;
            }
            struct TransferEnd {
                FetchTask& task;
                ~TransferEnd() {
                    {
                        std::lock_guard lock(task.mutex);
                        task.inTransfer = false;
                    }
                    task.changed.notify_all();
                }
            } end{*task};
            return fetch(url, limits, cancel);
        };
    fetcher_ = std::thread([generation, address, fetch = std::move(fetch), limits = limits_, task = task_] {
        auto page = std::make_shared<FetchedPage>(FetchPage(address, fetch, task->cancel, limits));
        {
            std::lock_guard lock(task->mutex);
            // Back to the GUI thread; dropped by Qt if the view goes before it runs.
            if (LiteNewsWidget* view = task->view; view && !task->cancel)
                QMetaObject::invokeMethod(view, [view, generation, page] { view->Show(generation, page); },
                                          Qt::QueuedConnection);
            task->done = true;
        }
        task->changed.notify_all();
    });
}

void LiteNewsWidget::Show(std::uint64_t generation, const std::shared_ptr<FetchedPage>& page) {
    if (generation != generation_) return;  // a later load replaced it
    if (fetcher_.joinable()) fetcher_.join();  // it has finished: it posted this
    task_.reset();
    url_ = page->url;
    if (!page->ok) {
        if (hooks_.loadFinished) hooks_.loadFinished(false);
        return;
    }
    pressedLink_.reset();
    document_.reset();
    page_ = page;
    LiteContainer::Sources sources;
    sources.styleSheet = [page](const std::string& address) -> const StyleSheetText* {
        const auto found = page->styleSheets.find(address);
        return found == page->styleSheets.end() ? nullptr : &found->second;
    };
    sources.styleSheetBudget = page->styleSheetBudget;
    sources.pictures = &page_->pictures;
    container_ = std::make_unique<LiteContainer>(page->url, std::move(sources), true);
    container_->SetViewport(size());
    document_ = container_->Parse(page->html);
    if (!document_) {
        if (hooks_.loadFinished) hooks_.loadFinished(false);
        return;
    }
    scrollBar_->setValue(0);
    LayOut();
    update();
    if (hooks_.loadFinished) hooks_.loadFinished(true);
}

void LiteNewsWidget::LayOut() {
    if (!document_) return;
    container_->SetViewport(size());
    const int barWidth = scrollBar_->sizeHint().width();
    int width = this->width();
    document_->render(width);
    const bool scrolls = document_->height() > height();
    if (scrolls) {
        width = std::max(1, width - barWidth);
        container_->SetViewport(QSize(width, height()));
        document_->render(width);
    }
    scrollBar_->setGeometry(this->width() - barWidth, 0, barWidth, height());
    scrollBar_->setRange(0, std::max(0, document_->height() - height()));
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
    const int width = !scrollBar_->isHidden() ? this->width() - scrollBar_->width() : this->width();
    painter.setClipRect(0, 0, width, height());
    container_->SetPainter(&painter);
    const litehtml::position clip(0, 0, width, height());
    document_->draw(HandleOf(&painter), 0, -scrollBar_->value(), &clip);
    container_->SetPainter(nullptr);
}

void LiteNewsWidget::resizeEvent(QResizeEvent*) { LayOut(); }

void LiteNewsWidget::wheelEvent(QWheelEvent* event) {
    if (!!scrollBar_->isHidden()) return event->ignore();
    // One notch of a wheel (120) scrolls three steps, as elsewhere on the desktop.
    const int notches = event->angleDelta().y();
    const int pixels = event->pixelDelta().y();
    scrollBar_->setValue(scrollBar_->value() - (pixels ? pixels : notches * scrollBar_->singleStep() * 3 / 120));
    event->accept();
}

QPoint LiteNewsWidget::ToPage(QPoint widgetPoint) const { return widgetPoint + QPoint(0, scrollBar_->value()); }

litehtml::element::ptr LiteNewsWidget::LinkAt(QPoint widgetPoint) const {
    if (!document_ || !document_->root()) return nullptr;
    const QPoint at = ToPage(widgetPoint);
    for (auto element = document_->root()->get_element_by_point(at.x(), at.y(), widgetPoint.x(), widgetPoint.y());
         element; element = element->parent()) {
        const char* tag = element->get_tagName();
        if (tag && std::strcmp(tag, "a") == 0 && element->get_attr("href")) return element;
    }
    return nullptr;
}

void LiteNewsWidget::mousePressEvent(QMouseEvent* event) {
    pressedLink_ = event->button() == Qt::LeftButton ? LinkAt(event->position().toPoint()) : nullptr;
}

void LiteNewsWidget::mouseReleaseEvent(QMouseEvent* event) {
    auto pressed = std::move(pressedLink_);
    pressedLink_.reset();
    // A click is a press and a release over the same link.
    if (event->button() != Qt::LeftButton || !pressed || LinkAt(event->position().toPoint()) != pressed) return;
    Follow(pressed);
}

void LiteNewsWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    setCursor(LinkAt(at) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!document_) return;
    litehtml::position::vector changed;
    const QPoint inPage = ToPage(at);
    if (document_->on_mouse_over(inPage.x(), inPage.y(), at.x(), at.y(), changed)) update();  // :hover styles
}

void LiteNewsWidget::leaveEvent(QEvent*) {
    unsetCursor();
    litehtml::position::vector changed;
    if (document_ && document_->on_mouse_leave(changed)) update();
}

void LiteNewsWidget::Follow(const litehtml::element::ptr& link) {
    // A link's target (a new window, a frame) changes nothing: the view
    // keeps its page, and where a link goes is the window's to decide.
    const QUrl address = container_->Resolve(link->get_attr("href", ""));
    if (!address.isValid() || address.scheme() == u"javascript") return;  // no scripts here
    if (address.hasFragment() && address.adjusted(QUrl::RemoveFragment) == url_.adjusted(QUrl::RemoveFragment)) {
        ScrollToFragment(address.fragment());
        return;
    }
    if (hooks_.beforeNavigate && hooks_.beforeNavigate(address, true)) Load(address);
}

void LiteNewsWidget::ScrollToFragment(const QString& fragment) {
    if (!document_ || !document_->root() || fragment.isEmpty()) return;
    litehtml::element::ptr target;
    // Only names and ids made of plain characters: the fragment becomes a selector.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (!plain.match(fragment).hasMatch()) return;
    target = document_->root()->select_one("#" + fragment.toStdString());
    if (!target) target = document_->root()->select_one("a[name=" + fragment.toStdString() + "]");
    if (target) scrollBar_->setValue(target->get_placement().y);
}

namespace {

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

NewsView* CreateLiteNewsView(QWidget* parent, const NewsViewHooks* hooks) { return new LiteNewsView(parent, *hooks); }

}  // namespace vorn

extern "C" __attribute__((visibility("default"))) vorn::NewsView* vorn_create_news_view(QWidget* parent,
                                                                                      const vorn::NewsViewHooks* hooks) {
    return vorn::CreateLiteNewsView(parent, hooks);
}
