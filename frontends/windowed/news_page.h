#pragma once
// The news view's page: what it may navigate to and which windows it may
// open is decided by its owner, and only the player's own input counts as a
// click.
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class QWebEngineProfile;
class QWebEngineView;

namespace vorn {

// Whether the player has just clicked or typed in the news view. Scripts can
// click links and open windows as well; only the player's own input may lead
// to a browser page or a box, one for each input.
class PlayerInput : public QObject {
public:
    explicit PlayerInput(QWidget* view);

    // True once for each input of the last moments.
    bool Take();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Long enough for the page's engine to turn a click into a request.
    static constexpr std::chrono::seconds kFreshFor{3};
    QPointer<QWidget> view_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

class NewsPage : public QWebEnginePage {
public:
    // `beforeNavigate(target, playerClick)` decides whether the view follows a
    // navigation; `newWindow` is told of each window the player asked for.
    using BeforeNavigate = std::function<bool(const QUrl& target, bool playerClick)>;
    using NewWindow = std::function<void()>;

    NewsPage(QWebEngineProfile* profile, QWebEngineView* view, BeforeNavigate beforeNavigate, NewWindow newWindow);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType) override;
    // A page raises no boxes of its own.
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }

private:
    BeforeNavigate beforeNavigate_;
    NewWindow newWindow_;
    PlayerInput playerInput_;
};

}  // namespace vorn
