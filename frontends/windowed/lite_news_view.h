#pragma once
// The news view's widget: a static web page (HTML, CSS, pictures; no
// scripts) laid out and painted by litehtml, scrolled vertically. The page
// and what it needs are fetched on a thread of the view's own.
#include <QColor>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include <litehtml/litehtml.h>

#include "frontends/windowed/lite_container.h"
#include "frontends/windowed/lite_page_fetch.h"
#include "frontends/windowed/news_view.h"

class QScrollBar;

namespace vorn {

class LiteNewsWidget : public QWidget {
    Q_OBJECT
public:
    LiteNewsWidget(QWidget* parent, NewsViewHooks hooks, PageFetchLimits limits = {});
    ~LiteNewsWidget() override;

    void Load(const QUrl& address);
    QUrl Url() const { return url_; }
    void SetBackground(const QColor& colour);
    // How tall the laid-out page is (0 before one shows).
    int PageHeight() const { return document_ ? document_->height() : 0; }
    QScrollBar* ScrollBar() const { return scrollBar_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void StopFetch();
    void Show(std::uint64_t generation, const std::shared_ptr<FetchedPage>& page);
    void LayOut();
    QPoint ToPage(QPoint widgetPoint) const;
    // The link (an <a> with an href) under a point of the widget, if any.
    litehtml::element::ptr LinkAt(QPoint widgetPoint) const;
    void Follow(const litehtml::element::ptr& link);
    void ScrollToFragment(const QString& fragment);

    NewsViewHooks hooks_;
    PageFetchLimits limits_;
    QUrl url_;
    QColor background_ = Qt::white;
    QScrollBar* scrollBar_;  // a child: Qt owns it
    std::shared_ptr<FetchedPage> page_;
    std::unique_ptr<LiteContainer> container_;
    litehtml::document::ptr document_;
    litehtml::element::ptr pressedLink_;
    struct FetchTask;
    std::thread fetcher_;
    std::shared_ptr<FetchTask> task_;  // shared with the fetching thread
    std::uint64_t generation_ = 0;
};

}  // namespace vorn
