/*
 * Lets a page's link clicks and window requests count as the player's only when the view has just
 * had input. An application-wide event filter notes when the latest click or key press reached the
 * view or a widget inside it, and the page's two overrides use up that note, so one input backs
 * one request at most.
 */
#include "frontends/windowed/news_page.h"

#include <QApplication>
#include <QEvent>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <utility>

namespace vorn {

PlayerInput::PlayerInput(QWidget* view) : view_(view) { qApp->installEventFilter(this); }

bool PlayerInput::Take() {
    // A stale note is cleared as well; a second call without new input in between gives false.
    const bool fresh = last_ && std::chrono::steady_clock::now() - *last_ < kFreshFor;
    last_.reset();
    return fresh;
}

bool PlayerInput::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::MouseButtonRelease || type == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && view_ && (widget == view_ || view_->isAncestorOf(widget)))
            last_ = std::chrono::steady_clock::now();
    }
    return false;
}

NewsPage::NewsPage(QWebEngineProfile* profile, QWebEngineView* view, BeforeNavigate beforeNavigate,
                     NewWindow newWindow)
    : QWebEnginePage(profile, view),
      beforeNavigate_(std::move(beforeNavigate)),
      newWindow_(std::move(newWindow)),
      playerInput_(view) {
    // Scripts open windows only on a gesture of the player.
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
}

// Take runs only for link clicks, so a typed address or a redirect does not use up the player's
// input.
bool NewsPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    (void)isMainFrame;
    // A script's navigation reports a link click too: the player's input decides.
    return beforeNavigate_(url, type == NavigationTypeLinkClicked && playerInput_.Take());
}

QWebEnginePage* NewsPage::createWindow(WebWindowType) {
    if (playerInput_.Take()) newWindow_();
    return nullptr;
}

}  // namespace vorn
