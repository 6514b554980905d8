// The news view: hidden until the page is complete, then it keeps its page
// and sends followed links to the player's browser.
#include <QWebEngineView>
#include <gtest/gtest.h>

#include "Units/Settings.h"
#include "tests/gui/gui_rig.h"

namespace vorn::test {
namespace {

TEST(NewsView, ShownOnceCompleteThenKeepsItsPage) {
    GuiRig rig;
    HttpServer::Reply page;
    page.body = "<html><body><h1>News</h1><a href='https://vorn.example.com/x'>x</a></body></html>";
    page.contentType = "text/html";
    rig.server.Script("news.html", page, -1);
    CurrentSettings.newsAddress = FromUtf8(rig.server.BaseUrl() + "news.html");
    auto fg = std::make_unique<TMainForm>(nullptr, FormOptions{.newsView = true});
    fg->FormCreate();
    auto* view = fg->findChild<QWebEngineView*>();
    ASSERT_NE(view, nullptr);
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

    // A script asking for a new window gets the box with the page's address.
    fg->BrowserNewWindow2();
    ASSERT_TRUE(WaitUntil([&] { return !rig.boxes.Boxes().empty(); }));
    EXPECT_EQ(rig.boxes.Boxes().back().caption, "NewWindow2");
    EXPECT_EQ(rig.boxes.Boxes().back().text, rig.server.BaseUrl() + "news.html");
    ASSERT_TRUE(rig.WaitForPass(*fg));
    fg.reset();  // the view goes first, then the pass
}

TEST(NewsView, PageThatNeverLoadsStaysHidden) {
    GuiRig rig;
    CurrentSettings.newsAddress = u"http://127.0.0.1:1/news.html";  // nothing listens there
    auto fg = std::make_unique<TMainForm>(nullptr, FormOptions{.newsView = true});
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

}  // namespace
}  // namespace vorn::test
