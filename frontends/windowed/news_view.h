#pragma once
// The news view as the window sees it. Its HTML renderer lives in a module
// of its own that the windowed launcher loads only after its first paint, so
// that the skin shows before the renderer's libraries load, and a headless
// run never maps them.
#include <QColor>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

#include "engine/fetch/bounded_get.h"

namespace vorn {

// What the view tells its window.
struct NewsViewHooks {
    // The page has loaded (ok) or failed to.
    std::function<void(bool ok)> loadFinished;
    // Whether the view follows a navigation; `playerClick`: the player's own
    // click or key led to it, not a script.
    std::function<bool(const QUrl& target, bool playerClick)> beforeNavigate;
    // How the view gets its page, style sheets and pictures: the launcher's
    // own transfers (its libcurl, certificate authorities and proxy). The
    // factory fills it in when the window leaves it empty.
    BoundedGetFunction fetch;
};

class NewsView {
public:
    virtual ~NewsView() = default;
    // The view's widget, a child of the parent it was made for.
    virtual QWidget* Widget() = 0;
    virtual void Load(const QUrl& address) = 0;
    virtual QUrl Url() const = 0;
    // What shows where the page has not painted yet.
    virtual void SetBackground(const QColor& colour) = 0;
};

// The HTML renderer's view (in the module, or linked into the tests).
NewsView* CreateLiteNewsView(QWidget* parent, const NewsViewHooks* hooks);

// Makes a view, child of `parent`, hidden, taking no page from a cache.
using NewsViewFactory = std::function<std::unique_ptr<NewsView>(QWidget* parent, NewsViewHooks hooks)>;

// The module's one export: a new view that the caller owns (the module and
// the program are built by the same compiler from the same headers).
using NewsViewEntry = NewsView* (*)(QWidget* parent, const NewsViewHooks* hooks);
inline constexpr const char* kNewsViewEntry = "vorn_create_news_view";

}  // namespace vorn
