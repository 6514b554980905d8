#pragma once
// A fetched news page as the view shows it, toolkit-free: its document laid
// out for the view's size, drawn through a painter from a scroll position,
// the links under a point, :hover, and where a click on a link leads.
#include <litehtml/litehtml.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "window/news/news_container.h"
#include "window/news/news_painter.h"
#include "window/news/page_fetch.h"

namespace vorn {

// A link of the page (an <a> with an href); empty when there is none.
struct NewsLink {
    litehtml::element::ptr element;
    explicit operator bool() const { return element != nullptr; }
    bool operator==(const NewsLink&) const = default;
};

// Where a click on a link leads.
struct NewsFollow {
    enum class Kind { Nothing, ScrollTo, Navigate } kind = Kind::Nothing;
    int scrollTo = 0;     // ScrollTo: the page's y to show at the top
    std::string address;  // Navigate: absolute
};

class NewsDocument {
public:
    // The page's document, its fonts made by `painter` (which outlives it);
    // null when the page cannot be parsed.
    static std::unique_ptr<NewsDocument> Create(std::shared_ptr<const FetchedPage> page, NewsPainter& painter);

    // Lays the page out for a view of `width` x `height`; a page taller than
    // that is laid out again beside a scroll bar `barWidth` wide. Returns
    // whether it scrolls.
    bool LayOut(int width, int height, int barWidth);
    int Height() const { return document_->height(); }
    const std::string& Address() const { return page_->url; }

    // Draws what shows within `clip` (view coordinates), the page scrolled by `scrollY`.
    void Draw(int scrollY, const NewsRect& clip);

    // Points are the view's, the page scrolled by `scrollY`.
    NewsLink LinkAt(int x, int y, int scrollY) const;
    // Whether the page's look changed (its :hover rules): then repaint.
    bool MouseOver(int x, int y, int scrollY);
    bool MouseLeave();

    // A link within the page scrolls to its target; any other goes to its
    // address (whatever window its target names: the view keeps its page).
    NewsFollow Follow(const NewsLink& link) const;
    // The top of the element a fragment names (its id, or an <a name>).
    std::optional<int> FragmentTop(std::string_view fragment) const;

private:
    NewsDocument(std::shared_ptr<const FetchedPage> page, NewsPainter& painter);

    std::shared_ptr<const FetchedPage> page_;
    NewsContainer container_;
    litehtml::document::ptr document_;
};

}  // namespace vorn
