// The news view on Windows, without a window: a page fetched from a server
// of the test's own, painted by GDI into a bitmap, scrolled, its links
// clicked; hostile pages stay within the core's bounds.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <thread>

#include "engine/fetch/bounded_get.h"
#include "frontends/win32/dib.h"
#include "frontends/win32/news_view.h"
#include "tests/news/news_fixtures.h"

namespace vorn::win32 {
namespace {

// A view whose posted calls run when the test pumps them.
struct ViewRig {
    std::mutex mutex;
    std::deque<std::function<void()>> posted;
    std::optional<bool> loaded;
    std::vector<std::string> opened;
    NewsView view;

    ViewRig()
        : view(
              [this](std::function<void()> call) {
                  std::lock_guard lock(mutex);
                  posted.push_back(std::move(call));
              },
              Hooks(), 310, 330) {}
    NewsViewHooks Hooks() {
        NewsViewHooks hooks;
        hooks.loadFinished = [this](bool ok) { loaded = ok; };
        hooks.openLink = [this](const std::string& address) { opened.push_back(address); };
        hooks.fetch = [](const std::string& url, const BoundedGetLimits& bounds, const std::atomic<bool>* cancel) {
            return BoundedGet(url, bounds, ConnectionSettings{}, cancel);
        };
        return hooks;
    }
    bool LoadAndWait(const std::string& address) {
        loaded.reset();
        view.Load(address);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!loaded && std::chrono::steady_clock::now() < until) {
            std::deque<std::function<void()>> calls;
            {
                std::lock_guard lock(mutex);
                calls.swap(posted);
            }
            for (auto& call : calls) call();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return loaded.has_value();
    }
    std::uint32_t At(Dib& shot, int x, int y) { return shot.Row(y)[x] & 0xFFFFFF; }
    void Click(int x, int y) {
        view.MouseDown(x, y);
        view.MouseUp(x, y);
    }
};

TEST(Win32NewsView, PaintsThePageScrollsAndOpensOnlyWebLinks) {
    test::HttpServer server;
    test::HttpServer::Reply page;
    page.contentType = "text/html; charset=windows-1250";
    page.body =
        "<html><body style='margin:0;background:#102030'>"
        "<h1 style='margin:0;height:40px;background:#00ff00;color:#ff0000;font-size:30px'>Nowo\xb6\x63i</h1>"
        "<a href='https://vorn.example.com/x' style='display:block;height:50px'>x</a>"
        "<a href='file:///C:/windows/win.ini' style='display:block;height:50px'>file</a>"
        "<a href='https://vorn.example.com/y' target='_blank' style='display:block;height:50px'>y</a>"
        "<div style='height:2000px'></div></body></html>";
    server.Script("news.html", page, -1);
    ViewRig rig;
    ASSERT_TRUE(rig.LoadAndWait(server.BaseUrl() + "news.html"));
    ASSERT_TRUE(*rig.loaded);
    EXPECT_TRUE(rig.view.Scrolls());
    EXPECT_EQ(rig.view.PageHeight(), 2190);

    Dib shot(310, 330);
    rig.view.Paint(shot.Dc(), RGB(0x11, 0x22, 0x33));
    EXPECT_EQ(rig.At(shot, 250, 20), 0x00FF00u);   // the heading's background
    EXPECT_EQ(rig.At(shot, 100, 300), 0x102030u);  // the page's
    EXPECT_EQ(rig.At(shot, 300, 300), 0x112233u);  // beside the page: the scroll bar's place
    int red = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if ((rig.At(shot, x, y) >> 16) > 0x80 && ((rig.At(shot, x, y) >> 8) & 0xFF) < 0x80) ++red;
    EXPECT_GT(red, 20);  // the heading's text

    rig.Click(20, 60);
    rig.Click(20, 110);  // file: opens nothing
    rig.Click(20, 160);  // target=_blank: like any other link
    EXPECT_EQ(rig.opened, (std::vector<std::string>{"https://vorn.example.com/x", "https://vorn.example.com/y"}));

    EXPECT_TRUE(rig.view.Key(VK_NEXT));
    EXPECT_EQ(rig.view.ScrollY(), 330);
    EXPECT_TRUE(rig.view.Wheel(-WHEEL_DELTA));
    EXPECT_EQ(rig.view.ScrollY(), 390);
    EXPECT_TRUE(rig.view.Key(VK_END));
    EXPECT_EQ(rig.view.ScrollY(), 2190 - 330);
    EXPECT_FALSE(rig.view.Key(VK_END));
    EXPECT_TRUE(rig.view.Key(VK_HOME));
    EXPECT_TRUE(rig.view.Key(VK_DOWN));  // one line: 20 pixels
    rig.view.Paint(shot.Dc(), RGB(0x11, 0x22, 0x33));
    EXPECT_EQ(rig.At(shot, 250, 0), 0x00FF00u);   // the heading's last rows
    EXPECT_EQ(rig.At(shot, 250, 30), 0x102030u);  // scrolled up past it
}

// The hostile pages of the core's tests, through the Windows view: the
// launcher stays, and each shows what the core lets it.
TEST(Win32NewsView, HostilePagesStayWithinTheCoresBounds) {
    test::HttpServer server;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(VORN_SOURCE_DIR) / "tests/news/pages")) {
        test::HttpServer::Reply reply;
        reply.body = test::ReadFile(entry.path());
        reply.contentType = entry.path().extension() == ".css" ? "text/css" : "text/html";
        server.Script(entry.path().filename().string(), reply, -1);
    }
    const struct {
        const char* page;
        bool ok;
        std::uint32_t shown;
    } cases[] = {
        {"self-import.html", true, 0xFF0000},
        {"cycle.html", true, 0x00FF00},
        {"fan-out.html", true, 0x0000FF},
        {"misnested.html", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        ViewRig rig;
        ASSERT_TRUE(rig.LoadAndWait(server.BaseUrl() + c.page));
        EXPECT_EQ(*rig.loaded, c.ok);
        if (!c.ok) continue;
        Dib shot(310, 330);
        rig.view.Paint(shot.Dc(), RGB(0, 0, 0));
        EXPECT_EQ(rig.At(shot, 150, 50), c.shown);
    }
}

}  // namespace
}  // namespace vorn::win32
