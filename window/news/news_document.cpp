/*
 * Turns a fetched page into a document that can be laid out, drawn and clicked. Create parses it,
 * and LayOut must run before drawing or hit tests mean anything. The drawing and mouse calls work
 * in view coordinates and use the scroll offset to reach the document's own. LinkAt finds a link,
 * and Follow decides what a click on it does.
 */
#include "window/news/news_document.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "window/news/news_address.h"

namespace vorn {
namespace {

// The sources point into the page without owning it, so the page must outlive the container's use
// of them; NewsDocument holds it in page_. pictureNamed stays unset, so load_image does nothing
// here.
NewsContainer::Sources SourcesOf(const std::shared_ptr<const FetchedPage>& page) {
    NewsContainer::Sources sources;
    sources.styleSheet = [page = page.get()](const std::string& address) -> const StyleSheetText* {
        const auto found = page->styleSheets.find(address);
        return found == page->styleSheets.end() ? nullptr : &found->second;
    };
    sources.styleSheetBudget = page->styleSheetBudget;
    sources.pictures = &page->pictures;
    return sources;
}

}  // namespace

NewsDocument::NewsDocument(std::shared_ptr<const FetchedPage> page, NewsPainter& painter)
    : page_(std::move(page)), container_(page_->url, SourcesOf(page_), painter) {}

std::unique_ptr<NewsDocument> NewsDocument::Create(std::shared_ptr<const FetchedPage> page, NewsPainter& painter) {
    if (!page || !page->ok) return nullptr;
    std::unique_ptr<NewsDocument> document(new NewsDocument(std::move(page), painter));
    // Parsing waits until the object is on the heap, as the litehtml document keeps a pointer to
    // container_.
    document->document_ = document->container_.Parse(document->page_->html);
    if (!document->document_) return nullptr;
    return document;
}

bool NewsDocument::LayOut(int width, int height, int barWidth) {
    container_.SetViewport(width, height);
    document_->render(width);
    // The first pass tries the full width: at 310 by 330, content 900 high does not fit, so with a
    // 12-wide bar it is laid out again at 298 and the result is true. Content exactly as high as
    // the view needs no bar.
    if (document_->height() <= height) return false;
    width = std::max(1, width - barWidth);
    container_.SetViewport(width, height);
    document_->render(width);
    return true;
}

void NewsDocument::Draw(int scrollY, const NewsRect& clip) {
    const litehtml::position area(clip.x, clip.y, clip.width, clip.height);
    document_->draw(0, 0, -scrollY, &area);
}

NewsLink NewsDocument::LinkAt(int x, int y, int scrollY) const {
    if (!document_->root()) return {};
    // Both points are given: the scrolled one for the page, the unscrolled one for boxes fixed to
    // the view. The climb lets a hit on bold text inside a link find the link, and passes over an
    // "a" without href.
    for (auto element = document_->root()->get_element_by_point(x, y + scrollY, x, y); element;
         element = element->parent()) {
        const char* tag = element->get_tagName();
        if (tag && std::strcmp(tag, "a") == 0 && element->get_attr("href")) return {element};
    }
    return {};
}

bool NewsDocument::MouseOver(int x, int y, int scrollY) {
    litehtml::position::vector changed;
    return document_->on_mouse_over(x, y + scrollY, x, y, changed);
}

bool NewsDocument::MouseLeave() {
    litehtml::position::vector changed;
    return document_->on_mouse_leave(changed);
}

NewsFollow NewsDocument::Follow(const NewsLink& link) const {
    if (!link) return {};
    const std::string address = container_.Resolve(link.element->get_attr("href", ""));
    if (address.empty() || SchemeOf(address) == "javascript") return {};  // no scripts here
    // Links resolve against the base address but are compared with the page's own, so under a base
    // on another page "#top" navigates there. On this page, a fragment that is not found does
    // nothing.
    if (address.find('#') != std::string::npos && WithoutFragment(address) == WithoutFragment(page_->url)) {
        const auto top = FragmentTop(FragmentOf(address));
        return top ? NewsFollow{NewsFollow::Kind::ScrollTo, *top, {}} : NewsFollow{};
    }
    return {NewsFollow::Kind::Navigate, 0, address};
}

std::optional<int> NewsDocument::FragmentTop(std::string_view fragment) const {
    if (!document_->root() || fragment.empty()) return std::nullopt;
    // Only names and ids made of plain characters: the fragment becomes a selector.
    const bool plain = std::all_of(fragment.begin(), fragment.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-';
    });
    // In a selector "sec.2" would mean an id and a class, not one name.
    if (!plain) return std::nullopt;
    const std::string name(fragment);
    litehtml::element::ptr target = document_->root()->select_one("#" + name);
    if (!target) target = document_->root()->select_one("a[name=" + name + "]");
    if (!target) return std::nullopt;
    return target->get_placement().y;
}

}  // namespace vorn
