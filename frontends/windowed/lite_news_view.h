#pragma once
// The news view's widget: the news core's page (see window/news/), painted
// through QPainter and scrolled vertically. The page and what it needs are
// fetched on a thread of the core's.
#include <QColor>
#include <QUrl>
#include <QWidget>
#include <memory>

#include "frontends/windowed/news_view.h"
#include "frontends/windowed/qt_news_painter.h"
#include "window/news/news_document.h"
#include "window/news/page_loader.h"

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
    int PageHeight() const { return document_ ? document_->Height() : 0; }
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
    void Show(std::shared_ptr<const FetchedPage> page);
    void LayOut();
    NewsLink LinkAt(QPoint widgetPoint) const;
    void Follow(const NewsLink& link);

    NewsViewHooks hooks_;
    QUrl url_;
    QColor background_ = Qt::white;
    QScrollBar* scrollBar_;  // a child: Qt owns it
    QtNewsPainter painter_;  // the document's fonts: it outlives the document
    std::unique_ptr<NewsDocument> document_;
    NewsLink pressedLink_;
    NewsPageLoader loader_;  // stopped first when the view goes
};

}  // namespace vorn
