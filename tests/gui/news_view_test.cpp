// The news view: hidden until the page is complete, then it keeps its page
// and sends followed links to the player's browser.
#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <gtest/gtest.h>

#include "settings/settings.h"
#include "frontends/windowed/lite_news_view.h"
#include "frontends/windowed/news_loader.h"
#include "frontends/windowed/news_view.h"
#include "platform/loadable_module.h"
#include "platform/resources.h"
#include "tests/gui/gui_rig.h"

namespace vorn::test {
namespace {

void SendMouse(QWidget* target, QEvent::Type type, QPoint at) {
    const QPointF local(at), global(target->mapToGlobal(at));
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, local, global, Qt::LeftButton, held, {});
    QCoreApplication::sendEvent(target, &event);
}
void Press(QWidget* target, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::NoButton, {}, {});
    QCoreApplication::sendEvent(target, &move);
    SendMouse(target, QEvent::MouseButtonPress, at);
}
void Release(QWidget* target, QPoint at) { SendMouse(target, QEvent::MouseButtonRelease, at); }
// A click of the player's mouse at `at` in the view.
void Click(QWidget* target, QPoint at) {
    Press(target, at);
    Release(target, at);
}

TEST(NewsView, ShownOnceCompleteThenKeepsItsPage) {
    GuiRig rig;
    HttpServer::Reply page;
    page.body = "<html><body><h1>News</h1><a href='https://vorn.example.com/x'>x</a></body></html>";
    page.contentType = "text/html";
    // The page takes about a second to arrive, so that the view is surely
    // seen before it is complete.
    page.pieceSize = 20;
    page.pieceDelay = std::chrono::milliseconds(200);
    rig.server.Script("news.html", page, -1);
    CurrentSettings.newsAddress = FromUtf8(rig.server.BaseUrl() + "news.html");
    auto fg = std::make_unique<SkinForm>(nullptr, FormOptions{.newsView = true});
    fg->FormCreate();
    // The renderer comes after the window's first paint.
    EXPECT_EQ(fg->findChild<LiteNewsWidget*>(), nullptr);
    fg->show();
    ASSERT_TRUE(WaitUntil([&] { return fg->findChild<LiteNewsWidget*>() != nullptr; }));
    auto* view = fg->findChild<LiteNewsWidget*>();
    EXPECT_FALSE(fg->IsPageLoaded());
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(view->geometry(), fg->Panel1->geometry());
    // Before the page is complete, its own loads go ahead.
    EXPECT_TRUE(fg->BrowserBeforeNavigate2(QUrl("http://127.0.0.1/frame.html"), false));

    ASSERT_TRUE(WaitUntil([&] { return fg->IsPageLoaded(); }));
    EXPECT_FALSE(view->isHidden());
    // From now on nothing navigates the view; followed web links open in the
    // player's browser, nothing else does (the rule of the link buttons).
    {
        UrlCatcher web("https"), files("file"), mail("mailto");
        EXPECT_FALSE(fg->BrowserBeforeNavigate2(QUrl("https://vorn.example.com/x"), true));
        EXPECT_FALSE(fg->BrowserBeforeNavigate2(QUrl("file:///etc/passwd"), true));
        EXPECT_FALSE(fg->BrowserBeforeNavigate2(QUrl("mailto:a@example.com"), true));
        EXPECT_FALSE(fg->BrowserBeforeNavigate2(QUrl("https://ads.example.com/frame"), false));
        ASSERT_EQ(web.opened.size(), 1);
        EXPECT_EQ(web.opened[0], QUrl("https://vorn.example.com/x"));
        EXPECT_TRUE(files.opened.isEmpty());
        EXPECT_TRUE(mail.opened.isEmpty());
    }

    ASSERT_TRUE(rig.WaitForPass(*fg));
    fg.reset();  // the view goes first, then the pass
}

// A page: `body` as text/html at `path` of `server`, for every request.
void ServePage(HttpServer& server, const std::string& path, std::string body) {
    HttpServer::Reply page;
    page.body = std::move(body);
    page.contentType = "text/html; charset=utf-8";
    server.Script(path, page, -1);
}


// A view made as the window makes it, outside any window, with its hooks
// recorded.
// Hooks for a widget made directly: they note how its load ended, and fetch
// as the launcher does.
NewsViewHooks LoadNoting(std::optional<bool>& loaded) {
    NewsViewHooks hooks;
    hooks.loadFinished = [&loaded](bool ok) { loaded = ok; };
    hooks.fetch = [](const std::string& url, const BoundedGetLimits& bounds, const std::atomic<bool>* cancel) {
        return BoundedGet(url, bounds, ConnectionSettings{}, cancel);
    };
    return hooks;
}

struct ViewProbe {
    QWidget parent;
    std::optional<bool> loaded;
    std::vector<std::pair<QUrl, bool>> navigations;
    bool follow = false;  // what beforeNavigate answers
    std::unique_ptr<NewsView> view;

    ViewProbe() {
        parent.resize(310, 330);
        NewsViewHooks hooks;
        hooks.loadFinished = [this](bool ok) { loaded = ok; };
        hooks.beforeNavigate = [this](const QUrl& target, bool playerClick) {
            navigations.emplace_back(target, playerClick);
            return follow;
        };
        view = NewsViews()(&parent, std::move(hooks));
        view->Widget()->setGeometry(0, 0, 310, 330);
    }
    LiteNewsWidget* Widget() { return static_cast<LiteNewsWidget*>(view->Widget()); }
    bool LoadAndWait(const QUrl& address) {
        loaded.reset();
        view->Load(address);
        return WaitUntil([&] { return loaded.has_value(); });
    }
    QImage Shot() {
        Widget()->show();
        return Widget()->grab().toImage();
    }
};

// A page's scripts never run: they can neither send the player anywhere nor
// open windows. The player's own clicks on links do, with their absolute
// addresses, whatever window their target names.
TEST(NewsView, ScriptsNeverRunAndThePlayersClicksFollowLinks) {
    GuiRig rig;
    ServePage(rig.server, "news/index.html", R"(<html><body style='margin:0'>
<a href='https://vorn.example.com/x' style='display:block;height:50px'>x</a>
<a href='https://vorn.example.com/y' target='_blank' style='display:block;height:50px'>y</a>
<a href='more/page.html' style='display:block;height:50px'>relative</a>
<div style='height:50px'>not a link</div>
<a href='#end' style='display:block;height:50px'>to the end</a>
<div style='height:1000px'></div><p id='end' style='margin:0;height:400px'><a href='https://vorn.example.com/end'>end</a></p>
<script>
location.href = 'https://loop.example.com/';
window.open('https://loop.example.com/window');
document.write('<div style="height:500px">written by a script</div>');
</script></body></html>)");
    ViewProbe probe;
    ASSERT_TRUE(probe.LoadAndWait(QUrl(QString::fromStdString(rig.server.BaseUrl() + "news/index.html"))));
    ASSERT_TRUE(*probe.loaded);
    WaitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(probe.navigations.empty());
    EXPECT_EQ(probe.Widget()->PageHeight(), 1650);  // the script's text neither ran nor shows

    auto* widget = probe.Widget();
    widget->show();
    Click(widget, {20, 20});
    Click(widget, {20, 120});
    Click(widget, {20, 170});  // not on a link
    Click(widget, {20, 70});   // target=_blank
    ASSERT_EQ(probe.navigations.size(), 3u);
    EXPECT_EQ(probe.navigations[0].first, QUrl("https://vorn.example.com/x"));
    EXPECT_TRUE(probe.navigations[0].second);
    EXPECT_EQ(probe.navigations[1].first.toString().toStdString(), rig.server.BaseUrl() + "news/more/page.html");
    EXPECT_EQ(probe.navigations[2].first, QUrl("https://vorn.example.com/y"));
    EXPECT_TRUE(probe.navigations[2].second);
    probe.navigations.resize(2);
    // A press on one link and a release on another is no click.
    Press(widget, {20, 20});
    Release(widget, {20, 120});
    EXPECT_EQ(probe.navigations.size(), 2u);
    EXPECT_EQ(widget->cursor().shape(), Qt::PointingHandCursor);
    // A link within the page scrolls to its target, and goes nowhere else.
    Click(widget, {20, 220});
    EXPECT_EQ(widget->ScrollBar()->value(), 1250);
    EXPECT_EQ(probe.navigations.size(), 2u);
    Click(widget, {10, 8});  // where the page has scrolled to
    ASSERT_EQ(probe.navigations.size(), 3u);
    EXPECT_EQ(probe.navigations[2].first, QUrl("https://vorn.example.com/end"));
    widget->ScrollBar()->setValue(0);

    // Where the window lets the view follow, it loads the target.
    probe.navigations.clear();
    probe.follow = true;
    ServePage(rig.server, "news/more/page.html", "<html><body>more</body></html>");
    probe.loaded.reset();
    Click(widget, {20, 120});
    ASSERT_TRUE(WaitUntil([&] { return probe.loaded.has_value(); }));
    EXPECT_TRUE(*probe.loaded);
    EXPECT_EQ(probe.view->Url().toString().toStdString(), rig.server.BaseUrl() + "news/more/page.html");
}

// Colours and pictures as the page's style sheet says; the window's colour
// wherever nothing is painted yet; a redirected page keeps its final
// address, against which its sheet and pictures resolve; a long page scrolls.
TEST(NewsView, PaintsThePageItsSheetAndPictures) {
    GuiRig rig;
    HttpServer::Reply moved = HttpServer::Reply::Html(302, "");
    moved.headers = {{"Location", "/site/news.html"}};
    rig.server.Script("news.html", moved, -1);
    ServePage(rig.server, "site/news.html", R"(<!DOCTYPE html><html><head>
<link rel="stylesheet" href="style/main.css"></head>
<body><img src="pics/red.png" style="display:block"><p style="height:2000px">long</p></body></html>)");
    rig.server.Put("site/style/main.css", "@import 'more.css'; body { margin: 0; background: url(../pics/tile.png); }");
    rig.server.Put("site/style/more.css", "p { color: #ffffff; }");
    rig.server.Put("site/pics/red.png", Png({40, 30}, QColor(255, 0, 0)));
    rig.server.Put("site/pics/tile.png", Png({8, 8}, QColor(0x20, 0x40, 0x60)));

    ViewProbe probe;
    probe.view->SetBackground(QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(probe.Shot().pixelColor(150, 150), QColor(0x11, 0x22, 0x33));  // before any page: no white
    probe.Widget()->hide();
    ASSERT_TRUE(probe.LoadAndWait(QUrl(QString::fromStdString(rig.server.BaseUrl() + "news.html"))));
    ASSERT_TRUE(*probe.loaded);
    EXPECT_EQ(probe.view->Url().toString().toStdString(), rig.server.BaseUrl() + "site/news.html");
    const QImage shot = probe.Shot();
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(255, 0, 0));             // the picture
    EXPECT_EQ(shot.pixelColor(200, 100), QColor(0x20, 0x40, 0x60));    // the sheet's tiled background

    auto* bar = probe.Widget()->ScrollBar();
    ASSERT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->geometry().right(), 309);
    QWheelEvent wheel(QPointF(100, 100), probe.Widget()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(probe.Widget(), &wheel);
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(probe.Shot().pixelColor(10, 10), QColor(0x20, 0x40, 0x60));  // the picture has scrolled away
}

// Closing the window while the page still comes, or while a page is laid
// out (here one whose style rules take seconds to match, with the bound on
// them lifted, as for a page that slipped past it), does not wait for it.
TEST(NewsView, GoesAtOnceWhileItsPageStillComesOrIsLaidOut) {
    GuiRig rig;
    rig.server.Put("slow.html", "<html><body>" + std::string(1000, 'x') + "</body></html>");
    HttpServer::Reply slow = HttpServer::Reply::Pieces(1, std::chrono::milliseconds(500));
    slow.contentType = "text/html";
    rig.server.Script("slow.html", slow, -1);
    std::string deep = "<style>span div div div div div div { color: red }</style>";
    for (int i = 0; i < 62; ++i) deep += "<div>";
    ServePage(rig.server, "deep-rule.html", deep + "x");
    PageFetchLimits unbounded;
    unbounded.selectorTries = 1LL << 60;
    unbounded.layoutTime = std::chrono::hours(1);
    for (const char* page : {"slow.html", "deep-rule.html"}) {
        SCOPED_TRACE(page);
        rig.server.ClearRequests();
        auto parent = std::make_unique<QWidget>();
        std::optional<bool> loaded;
        NewsViewHooks hooks = LoadNoting(loaded);
        hooks.fetch = [](const std::string& url, const BoundedGetLimits& limits, const std::atomic<bool>* cancel) {
            return BoundedGet(url, limits, ConnectionSettings{}, cancel);
        };
        auto* view = new LiteNewsWidget(parent.get(), hooks, unbounded);
        view->Load(QUrl(QString::fromStdString(rig.server.BaseUrl() + page)));
        WaitUntil([&] { return !rig.server.Requests().empty(); });
        WaitUntil([] { return false; }, std::chrono::milliseconds(300));
        ASSERT_FALSE(loaded.has_value());
        const auto start = std::chrono::steady_clock::now();
        parent.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    }
}

TEST(NewsView, PageThatNeverLoadsStaysHidden) {
    GuiRig rig;
    CurrentSettings.newsAddress = u"http://127.0.0.1:1/news.html";  // nothing listens there
    auto fg = std::make_unique<SkinForm>(nullptr, FormOptions{.newsView = true, .newsViewAtOnce = true});
    fg->FormCreate();
    ASSERT_TRUE(rig.WaitForPass(*fg));
    auto* view = fg->findChild<LiteNewsWidget*>();
    ASSERT_NE(view, nullptr);
    WaitUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_FALSE(fg->IsPageLoaded());
    EXPECT_TRUE(view->isHidden());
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
        auto view = NewsViews()(&parent, hooks);
        view->Load(server.Page());
        ASSERT_TRUE(WaitUntil([&] { return loaded.has_value(); })) << server.Log();
        EXPECT_EQ(*loaded, c.loads) << server.Log();
    }
}

// The libraries an ELF file names as its needs (readelf's NEEDED lines).
std::string NeededLibraries(const std::string& file) {
    std::string needed;
    if (FILE* pipe = popen(("readelf -d '" + file + "' | grep NEEDED").c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) needed += buffer;
        EXPECT_EQ(pclose(pipe), 0) << file;
    }
    return needed;
}

// The launcher carries the news view and the window as modules of its own;
// the news view loads and makes a view. The program needs nothing beyond the
// C and C++ runtime; Qt comes only with the modules, and neither needs
// libcurl, OpenSSL or the HTML renderer from the system (the program and the
// news view carry them).
TEST(NewsView, LauncherCarriesItsModulesAndOnlyTheWindowNeedsQt) {
    const std::string launcher = std::string(VORN_BINARY_DIR) + "/vorn-launcher";
    const auto archive = platform::ResourceArchive::ReadFrom(launcher);
    const auto* news = archive.Find(platform::ResourceType::RcData, "NEWSVIEW");
    ASSERT_NE(news, nullptr);
    const auto module = platform::LoadableModule::FromBytes("news-view-test", news->data);
    EXPECT_NE(module->Symbol(kNewsViewEntry), nullptr);
    const auto* window = archive.Find(platform::ResourceType::RcData, "WINDOW");
    ASSERT_NE(window, nullptr);

    const TempDir dir;
    const auto written = [&](const char* name, const platform::ResourceBytes& bytes) {
        const std::string path = (dir.Path() / name).string();
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        return path;
    };
    const struct {
        std::string file;
        bool qt;
    } cases[] = {{launcher, false}, {written("window.so", window->data), true}, {written("news.so", news->data), true}};
    for (const auto& c : cases) {
        const std::string needed = NeededLibraries(c.file);
        EXPECT_EQ(needed.find("libQt6Widgets") != std::string::npos, c.qt) << c.file << "\n" << needed;
        for (const char* library : {"WebEngine", "libcurl", "libssl", "libcrypto", "litehtml", "gumbo", "pugixml",
                                    "gcrypt", "libdeflate", "libbz2", "libnghttp2"})
            EXPECT_EQ(needed.find(library), std::string::npos) << c.file << " needs " << library << "\n" << needed;
    }
}

}  // namespace
}  // namespace vorn::test
