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

std::string Nested(int depth) {
    std::string page = "<html><body>";
    for (int i = 0; i < depth; ++i) page += "<div style='padding-left:1px'>";
    return page + "deep";
}

std::string Repeated(int count, const std::string& part) {
    std::string text;
    for (int i = 0; i < count; ++i) text += part;
    return text;
}

// A page that cannot be had, or is beyond a bound, fails; one within them
// loads. Each case is a test of its own, served by a server of its own, so
// that one that fails is named and tried again alone.
struct PageCase {
    const char* name;
    std::string body;  // served as text/html; empty: the case names no page of this server
    bool ok;
};

class PageBounds : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageBounds, PagesThatCannotBeHadOrAreBeyondABoundFail) {
    const PageCase& c = GetParam();
    HttpServer server;
    ClosedPort closed;
    server.Script("gone.html", HttpServer::Reply::Html(404, "<p>not here</p>"), -1);
    HttpServer::Reply picture;
    picture.body = TestPicture(4, 4, {255, 0, 0, 255});
    picture.contentType = "image/png";
    server.Script("picture.png", picture, -1);
    std::string address;
    if (std::string(c.name) == "404") {
        address = server.BaseUrl() + "gone.html";
    } else if (std::string(c.name) == "refused_connection") {
        address = closed.BaseUrl() + "news.html";
    } else if (std::string(c.name) == "not_a_page") {
        address = server.BaseUrl() + "picture.png";
    } else {
        ServePage(server, "page.html", c.body);
        address = server.BaseUrl() + "page.html";
    }
    const FetchedPage page = FetchWithCore(address);
    EXPECT_EQ(page.ok, c.ok) << page.error;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageBounds,
    ::testing::Values(
        PageCase{"404", "", false}, PageCase{"refused_connection", "", false}, PageCase{"not_a_page", "", false},
        PageCase{"over_2_MiB", "<html><body>" + std::string(2u << 20, 'x') + "</body></html>", false},
        PageCase{"nested_100000_deep", Nested(100000), false}, PageCase{"nested_60_deep", Nested(60), true},
        PageCase{"10001_elements", "<html><body>" + Repeated(10001, "<b>x</b>"), false},
        PageCase{"1000_style_rules_for_2001_elements",
                 "<style>" + [] {
                     std::string rules;
                     for (int i = 0; i < 1000; ++i) rules += ".c" + std::to_string(i) + " span { color: red }";
                     return rules;
                 }() + "</style>" + Repeated(2001, "<span>x</span>"),
                 false},
        PageCase{"a_rule_that_tries_every_way_through_62_levels",
                 "<style>span div div div div div div { color: red }</style>" + Repeated(62, "<div>") + "x", false},
        PageCase{"a_cell_a_million_columns_wide", "<table><tr><td colspan=1000000>x</td></tr></table>", false},
        PageCase{"200_rows_of_501_columns",
                 "<table>" + Repeated(200, "<tr><td colspan=500>x</td><td>y</td></tr>") + "</table>", false},
        PageCase{"a_small_table", "<table><tr><td colspan=3>x</td></tr><tr><td>a<td>b<td>c</table>", true}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

TEST(PageBoundsOfLayout, APageTooSlowToLayOutFailsAndACostlySheetIsLeftOut) {
    HttpServer server;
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

}

TEST(PageBoundsOfLayout, SubResourcesBeyondTheirBoundsAreMissing) {
    HttpServer server;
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
