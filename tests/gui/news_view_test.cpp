// The news view: hidden until the page is complete, then it keeps its page
// and sends followed links to the player's browser.
#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <gtest/gtest.h>

#include "settings/settings.h"
#include "frontends/windowed/news_loader.h"
#include "frontends/windowed/news_view.h"
#include "platform/loadable_module.h"
#include "platform/resources.h"
#include "tests/gui/gui_rig.h"

namespace vorn::test {
namespace {

// A click of the player's mouse at `at` in the view.
void Click(QWebEngineView* view, QPoint at) {
    QWidget* target = view->focusProxy();
    const QPointF local(at), global(target->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(target, &release);
}

// Closes and counts every message box that shows up while it lives.
class BoxCloser {
public:
    BoxCloser() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible()) continue;
                ++closed;
                box->reject();
            }
        });
        timer_.start(20);
    }
    int closed = 0;

private:
    QTimer timer_;
};

TEST(NewsView, ShownOnceCompleteThenKeepsItsPage) {
    GuiRig rig;
    HttpServer::Reply page;
    page.body = "<html><body><h1>News</h1><a href='https://vorn.example.com/x'>x</a></body></html>";
    page.contentType = "text/html";
    rig.server.Script("news.html", page, -1);
    CurrentSettings.newsAddress = FromUtf8(rig.server.BaseUrl() + "news.html");
    auto fg = std::make_unique<SkinForm>(nullptr, FormOptions{.newsView = true});
    fg->FormCreate();
    // The web engine comes after the window's first paint.
    EXPECT_EQ(fg->findChild<QWebEngineView*>(), nullptr);
    fg->show();
    ASSERT_TRUE(WaitUntil([&] { return fg->findChild<QWebEngineView*>() != nullptr; }));
    auto* view = fg->findChild<QWebEngineView*>();
    EXPECT_FALSE(fg->IsPageLoaded());
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(view->geometry(), fg->Panel1->geometry());
    // Before the page is complete, its own loads go ahead.
    EXPECT_TRUE(fg->BrowserBeforeNavigate2(QUrl("http://127.0.0.1/frame.html"), false));

    ASSERT_TRUE(WaitUntil([&] { return fg->IsPageLoaded(); }));
    EXPECT_FALSE(view->isHidden());
    // From now on nothing navigates the view; followed web and mail links
    // open in the player's browser, nothing else does.
    {
        UrlCatcher web("https"), files("file");
        EXPECT_FALSE(fg->BrowserBeforeNavigate2(QUrl("https://vorn.example.com/x"), true));
        EXPECT_FALSE(fg->BrowserBeforeNavigate2(QUrl("file:///etc/passwd"), true));
        EXPECT_FALSE(fg->BrowserBeforeNavigate2(QUrl("https://ads.example.com/frame"), false));
        ASSERT_EQ(web.opened.size(), 1);
        EXPECT_EQ(web.opened[0], QUrl("https://vorn.example.com/x"));
        EXPECT_TRUE(files.opened.isEmpty());
    }

    // A new window the player asked for gets the box with the page's address;
    // further requests within a second are dropped. The second request follows
    // the first at once, and the third waits until a second has surely passed
    // since the first returned, so that a busy machine changes neither.
    fg->BrowserNewWindow2();
    const auto firstReturned = std::chrono::steady_clock::now();
    fg->BrowserNewWindow2();
    ASSERT_TRUE(WaitUntil([&] { return !rig.boxes.Boxes().empty(); }));
    EXPECT_EQ(rig.boxes.Boxes().back().caption, "NewWindow2");
    EXPECT_EQ(rig.boxes.Boxes().back().text, rig.server.BaseUrl() + "news.html");
    WaitUntil([] { return false; }, std::chrono::milliseconds(300));  // a box of the second would be there
    EXPECT_EQ(rig.boxes.Boxes().size(), 1u);
    WaitUntil([&] { return std::chrono::steady_clock::now() > firstReturned + std::chrono::milliseconds(1050); });
    fg->BrowserNewWindow2();
    ASSERT_TRUE(WaitUntil([&] { return rig.boxes.Boxes().size() == 2; }));
    ASSERT_TRUE(rig.WaitForPass(*fg));
    fg.reset();  // the view goes first, then the pass
}

// A page's scripts cannot send the player anywhere or raise boxes, however
// often they try; the player's own clicks still work.
TEST(NewsView, OnlyThePlayersClicksOpenPagesOrBoxes) {
    GuiRig rig;
    HttpServer::Reply page;
    page.body = R"(<html><body style='margin:0'>
<a id='link' href='https://vorn.example.com/x' style='display:block;height:50px'>x</a>
<a id='blank' href='https://vorn.example.com/y' target='_blank' style='display:block;height:50px'>y</a>
<script>
window.addEventListener('load', () => {
  let round = 0;
  const loop = setInterval(() => {
    document.getElementById('link').click();
    document.getElementById('blank').click();
    location.href = 'https://loop.example.com/' + round;
    window.open('https://loop.example.com/window' + round);
    alert('round ' + round);
    if (++round === 30) { clearInterval(loop); document.title = 'done'; }
  }, 20);
});
</script></body></html>)";
    page.contentType = "text/html";
    rig.server.Script("news.html", page, -1);
    CurrentSettings.newsAddress = FromUtf8(rig.server.BaseUrl() + "news.html");
    auto fg = std::make_unique<SkinForm>(nullptr, FormOptions{.newsView = true});
    fg->FormCreate();
    fg->show();
    ASSERT_TRUE(WaitUntil([&] { return fg->findChild<QWebEngineView*>() != nullptr; }));
    auto* view = fg->findChild<QWebEngineView*>();
    UrlCatcher web("https");
    BoxCloser strayBoxes;
    ASSERT_TRUE(WaitUntil([&] { return view->title() == "done"; }));
    WaitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(fg->IsPageLoaded());
    EXPECT_TRUE(web.opened.isEmpty()) << web.opened.first().toString().toStdString();
    EXPECT_TRUE(rig.boxes.Boxes().empty());
    EXPECT_EQ(strayBoxes.closed, 0);

    Click(view, {20, 20});
    ASSERT_TRUE(WaitUntil([&] { return !web.opened.isEmpty(); }));
    Click(view, {20, 70});
    ASSERT_TRUE(WaitUntil([&] { return !rig.boxes.Boxes().empty(); }));
    WaitUntil([] { return false; }, std::chrono::milliseconds(300));
    ASSERT_EQ(web.opened.size(), 1);
    EXPECT_EQ(web.opened[0], QUrl("https://vorn.example.com/x"));
    ASSERT_EQ(rig.boxes.Boxes().size(), 1u);
    EXPECT_EQ(rig.boxes.Boxes()[0].caption, "NewWindow2");
    ASSERT_TRUE(rig.WaitForPass(*fg));
}

TEST(NewsView, PageThatNeverLoadsStaysHidden) {
    GuiRig rig;
    CurrentSettings.newsAddress = u"http://127.0.0.1:1/news.html";  // nothing listens there
    auto fg = std::make_unique<SkinForm>(nullptr, FormOptions{.newsView = true, .newsViewAtOnce = true});
    fg->FormCreate();
    ASSERT_TRUE(rig.WaitForPass(*fg));
    auto* view = fg->findChild<QWebEngineView*>();
    ASSERT_NE(view, nullptr);
    WaitUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_FALSE(fg->IsPageLoaded());
    EXPECT_TRUE(view->isHidden());
    fg->BrowserNewWindow2();  // before the page is complete: no box
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.boxes.Boxes().empty());
}

// An HTTPS server on 127.0.0.1 with a certificate of a private authority
// (ca.pem; other.pem signed nothing of it), while it lives.
class PrivateTlsServer {
public:
    PrivateTlsServer() {
        script_ = std::string(VORN_SOURCE_DIR) + "/tests/platform/tls_server.sh";
        started_ = std::system(("sh '" + script_ + "' start '" + Dir() + "'").c_str()) == 0;
    }
    ~PrivateTlsServer() { std::system(("sh '" + script_ + "' stop '" + Dir() + "'").c_str()); }
    bool Started() const { return started_; }
    std::string Log() const {
        const auto log = dir_.Path() / "tls" / "log";
        return std::filesystem::exists(log) ? ReadFile(log) : "(no log)";
    }
    std::string Dir() const { return (dir_.Path() / "tls").string(); }
    QUrl Page() const {
        const QString port = QString::fromStdString(ReadFile(dir_.Path() / "tls" / "port")).trimmed();
        return QUrl("https://localhost:" + port + "/");
    }

private:
    TempDir dir_;
    std::string script_;
    bool started_ = false;
};

// The news page trusts what the update transfers trust: the authorities file
// named by CURL_CA_BUNDLE, else SSL_CERT_FILE; without one, the system's only.
TEST(NewsView, PrivateAuthorityOfTheEnvironmentIsTrustedAsByTheTransfers) {
    PrivateTlsServer server;
    ASSERT_TRUE(server.Started()) << server.Log();
    const std::string ca = server.Dir() + "/ca.pem", other = server.Dir() + "/other.pem";
    const struct {
        const char* name;
        std::string curlBundle, sslCertFile;
        bool loads;
    } cases[] = {
        {"curl bundle", ca, "", true},
        {"ssl cert file", "", ca, true},
        {"curl bundle wins", other, ca, false},
        {"another authority", other, "", false},
        {"none", "", "", false},
        {"no such file", server.Dir() + "/missing.pem", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv curlBundle("CURL_CA_BUNDLE", c.curlBundle), sslCertFile("SSL_CERT_FILE", c.sslCertFile);
        QWidget parent;
        std::optional<bool> loaded;
        NewsViewHooks hooks;
        hooks.loadFinished = [&](bool ok) { loaded = ok; };
        hooks.beforeNavigate = [](const QUrl&, bool) { return true; };
        hooks.newWindow = [] {};
        auto view = NewsViews()(&parent, hooks);
        view->Load(server.Page());
        ASSERT_TRUE(WaitUntil([&] { return loaded.has_value(); })) << server.Log();
        EXPECT_EQ(*loaded, c.loads) << server.Log();
    }
}

// The launcher carries the view as a module of its own, which loads and
// makes a view; the launcher's program itself needs no web engine library,
// and loads libcurl only when a transfer starts.
TEST(NewsView, LauncherCarriesTheModuleAndNeedsNeitherWebEngineNorCurlToStart) {
    const std::string launcher = std::string(VORN_BINARY_DIR) + "/vorn-launcher";
    const auto archive = platform::ResourceArchive::ReadFrom(launcher);
    const auto* entry = archive.Find(platform::ResourceType::RcData, "NEWSVIEW");
    ASSERT_NE(entry, nullptr);
    const auto module = platform::LoadableModule::FromBytes("news-view-test", entry->data);
    EXPECT_NE(module->Symbol(kNewsViewEntry), nullptr);

    std::string needed;
    if (FILE* pipe = popen(("readelf -d '" + launcher + "'").c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) needed += buffer;
        EXPECT_EQ(pclose(pipe), 0);
    }
    EXPECT_NE(needed.find("libQt6Widgets"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("WebEngine"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libcurl"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libcrypto"), std::string::npos) << needed;
}

}  // namespace
}  // namespace vorn::test
