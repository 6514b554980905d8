// The bounds of the news core: a page that cannot be had, or that a hostile
// server made too large, too deep or too costly, fails; the sub-resources
// that are refused are just missing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/news/test_painter.h"
#include "tests/support/http_server.h"

namespace vorn::test {
namespace {

// A page: `body` as text/html at `path` of `server`, for every request.
void ServePage(HttpServer& server, const std::string& path, std::string body) {
    HttpServer::Reply page;
    page.body = std::move(body);
    page.contentType = "text/html; charset=utf-8";
    server.Script(path, page, -1);
}

TEST(PageBounds, PagesThatCannotBeHadFailAndRefusedPartsAreMissing) {
    HttpServer server;
    ClosedPort closed;
    server.Script("gone.html", HttpServer::Reply::Html(404, "<p>not here</p>"), -1);
    ServePage(server, "large.html", "<html><body>" + std::string(2u << 20, 'x') + "</body></html>");
    auto nested = [](int depth) {
        std::string page = "<html><body>";
        for (int i = 0; i < depth; ++i) page += "<div style='padding-left:1px'>";
        return page + "deep";
    };
    ServePage(server, "deep.html", nested(100000));
    ServePage(server, "nested.html", nested(60));
    ServePage(server, "many-elements.html", "<html><body>" + [] {
        std::string elements;
        for (int i = 0; i < 10001; ++i) elements += "<b>x</b>";
        return elements;
    }());
    ServePage(server, "many-rules.html", [] {
        std::string page = "<style>";
        for (int i = 0; i < 1000; ++i) page += ".c" + std::to_string(i) + " span { color: red }";
        page += "</style>";
        for (int i = 0; i < 2001; ++i) page += "<span>x</span>";
        return page;
    }());
    ServePage(server, "costly-rule.html", "<style>span div div div div div div { color: red }</style>" + [] {
        std::string levels;
        for (int i = 0; i < 62; ++i) levels += "<div>";
        return levels + "x";
    }());
    ServePage(server, "wide-table.html", "<table><tr><td colspan=1000000>x</td></tr></table>");
    std::string rows = "<table>";
    for (int i = 0; i < 200; ++i) rows += "<tr><td colspan=500>x</td><td>y</td></tr>";
    ServePage(server, "long-table.html", rows + "</table>");
    ServePage(server, "table.html", "<table><tr><td colspan=3>x</td></tr><tr><td>a<td>b<td>c</table>");
    HttpServer::Reply picture;
    picture.body = TestPicture(4, 4, {255, 0, 0, 255});
    picture.contentType = "image/png";
    server.Script("picture.png", picture, -1);

    const struct {
        const char* name;
        std::string address;
        bool ok;
    } cases[] = {
        {"404", server.BaseUrl() + "gone.html", false},
        {"refused connection", closed.BaseUrl() + "news.html", false},
        {"over 2 MiB", server.BaseUrl() + "large.html", false},
        {"not a page", server.BaseUrl() + "picture.png", false},
        {"100000 nested elements", server.BaseUrl() + "deep.html", false},
        {"60 nested elements", server.BaseUrl() + "nested.html", true},
        {"10001 elements", server.BaseUrl() + "many-elements.html", false},
        {"1000 style rules for 2001 elements", server.BaseUrl() + "many-rules.html", false},
        {"a rule that tries every way through 62 levels", server.BaseUrl() + "costly-rule.html", false},
        {"a cell a million columns wide", server.BaseUrl() + "wide-table.html", false},
        {"200 rows of 501 columns", server.BaseUrl() + "long-table.html", false},
        {"a small table", server.BaseUrl() + "table.html", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FetchedPage page = FetchWithCore(c.address);
        EXPECT_EQ(page.ok, c.ok) << page.error;
    }

    // A page that takes too long to lay out would freeze the window as long.
    {
        std::string slow = "<style>";
        for (int i = 0; i < 100; ++i) slow += "div div span:not(.c" + std::to_string(i) + ") { color: red }";
        slow += "</style>";
        for (int i = 0; i < 40; ++i) slow += "<div>";
        for (int i = 0; i < 3000; ++i) slow += "<span>x</span>";
        ServePage(server, "slow-layout.html", slow);
        PageFetchLimits strict;
        strict.layoutTime = std::chrono::milliseconds(1);
        EXPECT_FALSE(FetchWithCore(server.BaseUrl() + "slow-layout.html", strict).ok);
    }

    // A style sheet whose rules would take seconds to match is left out; the
    // page shows without it.
    {
        std::string deep = "<link rel=stylesheet href='costly.css'>";
        for (int i = 0; i < 62; ++i) deep += "<div>";
        ServePage(server, "costly-sheet.html", deep + "x");
        server.Put("costly.css", "span div div div div div div { color: red }");
        const FetchedPage page = FetchWithCore(server.BaseUrl() + "costly-sheet.html");
        EXPECT_TRUE(page.ok) << page.error;
    }

    // Sub-resources beyond their bounds are left out, the rest shows.
    PageFetchLimits limits;
    limits.resources = 8;
    limits.resourceBytes = 1000;
    limits.picturePixels = 10000;
    limits.allPicturePixels = 15000;
    // A picture that would decode (what follows its end is ignored), over the byte bound.
    server.Put("heavy.png", TestPicture(30, 30, {0, 0, 255, 255}) + std::string(2000, '\0'));
    server.Put("big.png", TestPicture(200, 100, {0, 0, 255, 255}));  // more pixels than one picture may have
    for (const char* name : {"a.png", "b.png", "c.png"}) server.Put(name, TestPicture(100, 60, {0, 255, 0, 255}));
    std::string page = "<html><body style='margin:0'>";
    for (const char* name : {"big.png", "heavy.png", "a.png", "b.png", "c.png"})
        page += std::string("<img style='display:block' src='") + name + "'>";
    for (int i = 0; i < 10; ++i) {
        page += "<img style='display:block' src='d" + std::to_string(i) + ".png'>";
        server.Put("d" + std::to_string(i) + ".png", TestPicture(10, 1, {0, 255, 0, 255}));
    }
    ServePage(server, "many.html", page + "</body></html>");
    server.ClearRequests();
    CoreView view(server.BaseUrl() + "many.html", limits);
    ASSERT_TRUE(view.Ok()) << view.page->error;
    EXPECT_EQ(server.Requests().size(), 1u + 8u);
    // a and b (c would pass the pixels of all pictures), d0 to d2 (then the count is reached).
    EXPECT_EQ(view.document->Height(), 60 + 60 + 3);
}

}  // namespace
}  // namespace vorn::test
