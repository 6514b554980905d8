// The news core's document: where a click leads, what a fragment scrolls
// to, and addresses resolved as browsers resolve them.
#include <gtest/gtest.h>

#include "tests/news/test_painter.h"
#include "tests/support/http_server.h"
#include "window/news/news_address.h"

namespace vorn::test {
namespace {

TEST(NewsAddress, ReferencesResolveAgainstTheirBase) {
    // A reference is merged with the base's folder, so "../../../../g" against /a/b/c starts from
    // /a/b/, climbs past the root without error and ends at /g. An empty or fragment-only
    // reference keeps the base's file name, and the empty one its query too. A percent sign that
    // already begins an escape stays, a bare one becomes %25. A relative reference on a base that
    // is not absolute gives an empty string.
    const struct {
        const char* base;
        const char* reference;
        const char* resolved;
    } cases[] = {
        {"http://h:8080/site/style/main.css", "../pics/tile.png", "http://h:8080/site/pics/tile.png"},
        {"http://h/news/index.html", "more/page.html", "http://h/news/more/page.html"},
        {"http://h/news/index.html", "#end", "http://h/news/index.html#end"},
        {"http://h/news/index.html?a", "", "http://h/news/index.html?a"},
        {"http://h/news/index.html", "?q", "http://h/news/index.html?q"},
        {"http://h/a/b/c", "../../../../g", "http://h/g"},
        {"http://h/a/b", "./x/./y/../z", "http://h/a/x/z"},
        {"http://h", "x.css", "http://h/x.css"},
        {"http://h/a", "//Other.Example/x?y#z", "http://other.example/x?y#z"},
        {"HTTP://H/a", "HTTPS://E.com", "https://e.com/"},
        {"http://h/a/b", " /a path/\xc3\xa9.png\n", "http://h/a%20path/%C3%A9.png"},
        {"http://h/a/b", "100%25 and 100%", "http://h/a/100%25%20and%20100%25"},
        {"http://h/a/b", "javascript:alert(1)", "javascript:alert(1)"},
        {"not absolute", "x.css", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
        EXPECT_EQ(ResolveAddress(c.base, c.reference), c.resolved);
    }
    // The scheme is matched whatever its case.
    EXPECT_TRUE(IsWebScheme("HTTPS://x"));
    EXPECT_FALSE(IsWebScheme("file:///etc/passwd"));
    EXPECT_EQ(FragmentOf("http://h/#top"), "top");
    EXPECT_EQ(WithoutFragment("http://h/a#top"), "http://h/a");
}

// A click on a link goes to its absolute address, whatever window its
// target names; a link within the page scrolls to its target; a script
// address goes nowhere.
TEST(NewsDocument, ClicksFollowLinksAndFragmentsScroll) {
    HttpServer server;
    HttpServer::Reply page;
    page.contentType = "text/html";
    // Zero margins and fixed heights make the layout countable: the first seven blocks are 50
    // pixels each, so y / 50 tells which one a point hits. Adding or reordering a block shifts the
    // numbers below.
    page.body = R"(<html><body style='margin:0'>
<a href='https://vorn.example.com/x' style='display:block;height:50px'>x</a>
<a href='https://vorn.example.com/y' target='_blank' style='display:block;height:50px'>y</a>
<a href='more/page.html' style='display:block;height:50px'>relative</a>
<div style='height:50px'>not a link</div>
<a href='#end' style='display:block;height:50px'>to the end</a>
<a href='javascript:go()' style='display:block;height:50px'>script</a>
<a href='#nowhere' style='display:block;height:50px'>nowhere</a>
<div style='height:1000px'></div><p id='end' style='margin:0;height:400px'>end</p></body></html>)";
    server.Script("news/index.html", page, -1);
    CoreView view(server.BaseUrl() + "news/index.html");
    ASSERT_TRUE(view.Ok()) << view.page->error;
    // Seven blocks of 50, the spacer of 1000 and the last paragraph of 400 make 1750.
    EXPECT_EQ(view.document->Height(), 1750);
    using Kind = NewsFollow::Kind;
    // Only Navigate carries an address and only ScrollTo a position. The target "end" lies below
    // the seven blocks and the spacer: 350 + 1000 = 1350.
    const struct {
        int y;
        Kind kind;
        std::string address;
        int scrollTo;
    } cases[] = {
        {20, Kind::Navigate, "https://vorn.example.com/x", 0},
        {70, Kind::Navigate, "https://vorn.example.com/y", 0},
        {120, Kind::Navigate, server.BaseUrl() + "news/more/page.html", 0},
        {220, Kind::ScrollTo, "", 1350},
        {270, Kind::Nothing, "", 0},
        {320, Kind::Nothing, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        const NewsLink link = view.document->LinkAt(20, c.y, 0);
        // The script link and the one to a missing target are still found as links; it is Follow
        // that turns them into Nothing.
        ASSERT_TRUE(link);
        const NewsFollow follow = view.document->Follow(link);
        EXPECT_EQ(follow.kind, c.kind);
        EXPECT_EQ(follow.address, c.address);
        EXPECT_EQ(follow.scrollTo, c.scrollTo);
    }
    // 170 falls in the fourth block, 150 to 199, which is plain text.
    EXPECT_FALSE(view.document->LinkAt(20, 170, 0));
    // Scrolled, the view's points are further down the page.
    EXPECT_EQ(view.document->LinkAt(20, 20, 100), view.document->LinkAt(20, 120, 0));
    // The page does have an id "end", but the fragment counts as one literal name, quote and
    // brackets included, so nothing matches.
    EXPECT_FALSE(view.document->FragmentTop("end'],a[name"));
}

}  // namespace
}  // namespace vorn::test
