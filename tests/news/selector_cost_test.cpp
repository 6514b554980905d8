// What matching a page's style rules costs, told before the renderer starts:
// cheap for what pages use, refused for rules that make the renderer try
// every way through deep nesting.
#include <gtest/gtest.h>

#include <string>

#include "window/news/page_fetch.h"
#include "window/news/selector_cost.h"

namespace vorn::test {
namespace {

std::string Nested(int depth, const std::string& open = "<div>") {
    std::string html;
    for (int i = 0; i < depth; ++i) html += open;
    return html + "x";
}

// A news page as operators write them: a few dozen rules over a few hundred
// elements, some nesting.
std::string NewsPage() {
    std::string page = "<html><body><div id=page class='wrap dark'><header class=top><nav><ul>";
    for (int i = 0; i < 8; ++i) page += "<li class=item><a href='#'>link</a></li>";
    page += "</ul></nav></header><main>";
    for (int i = 0; i < 40; ++i)
        page += "<article class='post'><h2 class=title>Title</h2><div class=body><p>Text <b>bold</b> "
                "<a class=more href='#'>more</a></p><p>More <i>text</i></p></div></article>";
    return page + "</main></div></body></html>";
}
const char* kNewsSheet = R"(
    /* the site's sheet */
    body { margin: 0 } #page { width: 310px } .wrap .top nav ul li a { color: gold }
    .post .body p a.more:hover, .post h2.title { color: red } main > article + article { margin-top: 4px }
    @media (max-width: 400px) { .wrap .post .body p i { font-size: 90% } }
    @font-face { font-family: x; src: url(x.woff) } a[href^="#"] { text-decoration: none }
    div div div p b { font-weight: 700 } ul li:not(.last) a::after { content: "}" }
)";

TEST(SelectorCost, PagesAsWrittenAreCheapRulesThatTryEveryWayAreNot) {
    const long long budget = PageFetchLimits{}.selectorTries;
    const struct {
        const char* name;
        std::string html;
        std::string css;
        long long atLeast, atMost;  // the tries estimated
    } cases[] = {
        {"a news page and its sheet", NewsPage(), kNewsSheet, 1, 100000},
        // Seven levels over 62 nested elements: some 9 s of matching.
        {"a long descendant rule over deep nesting", Nested(62), "span div div div div div div { color: red }",
         budget + 1, budget + 1},
        {"the same inside @media", Nested(62), "@media screen { span div div div div div div { color: red } }",
         budget + 1, budget + 1},
        {"the same as one of a list", Nested(62), "p, span div div div div div div, b { color: red }", budget + 1,
         budget + 1},
        // Each step goes to the parent alone: one try a level.
        {"child steps over deep nesting", Nested(62), "span > div > div > div > div > div > div { color: red }", 1,
         62 * 8},
        // Its last compound matches no element: nothing is tried beyond it.
        {"a class that no element has, last", Nested(62), "div div div div div div .absent { color: red }", 1, 62 * 8},
        // The same class first: every way through the ancestors is tried, in vain.
        {"a class that no element has, first", Nested(62), ".absent div div div div div div { color: red }",
         budget + 1, budget + 1},
        // The rest matches from the nearest ancestors: the matcher stops there.
        {"a rule that matches at once", Nested(62), "div div div div div div div { color: red }", 1, 62 * 16},
        // One that may not match where it seems to is not taken to stop the matcher.
        {"an attribute first", Nested(62), "div[lang] div div div div div div { color: red }", budget + 1, budget + 1},
        {"an upper-case tag first", Nested(62), "DIV div div div div div div { color: red }", 1, 62 * 16},
        {"ancestors that cannot match", Nested(62, "<section>"), "span div div div div div div { color: red }", 1,
         62 * 8},
        {"commented out", Nested(62), "/* span div div div div div div { color: red } */ b { color: red }", 1, 62 * 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PageShape shape = MeasureShape(c.html);
        const long long tries = SelectorMatchTries(shape.outline, c.css, budget);
        EXPECT_GE(tries, c.atLeast);
        EXPECT_LE(tries, c.atMost);
    }
}

// The outline the estimate works on: each element inside the one its tags
// put it in, with its id and classes; script and style text holds none.
TEST(SelectorCost, OutlineFollowsTheTags) {
    const PageShape shape = MeasureShape(
        "<div id=a class='x  y'><p data-id=no>t<span class=\"z\">s</span></p><style>p{}</style>"
        "<script>if (a < b) document.write('<div>')</script><b ID='c'/></div><i>");
    ASSERT_EQ(shape.outline.size(), 7u);
    EXPECT_EQ(shape.outline[0].tag, "div");
    EXPECT_EQ(shape.outline[0].id, "a");
    EXPECT_EQ(shape.outline[0].classes, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(shape.outline[1].tag, "p");
    EXPECT_EQ(shape.outline[1].id, "");
    EXPECT_EQ(shape.outline[2].tag, "span");
    EXPECT_EQ(shape.outline[2].parent, 0);  // a <p> opens no level of its own
    EXPECT_EQ(shape.outline[5].tag, "b");
    EXPECT_EQ(shape.outline[5].id, "c");
    EXPECT_EQ(shape.outline[5].parent, 0);
    EXPECT_EQ(shape.outline[6].tag, "i");
    EXPECT_EQ(shape.outline[6].parent, -1);
    EXPECT_EQ(shape.styles, "p{}\n");
}

// A script's or style's closing tag closes no level that was counted: the
// nesting between them is measured whole.
TEST(SelectorCost, NestingBetweenScriptsIsMeasuredWhole) {
    std::string html;
    for (int i = 0; i < 100; ++i) html += "<div><script>x</script>";
    EXPECT_EQ(MeasureShape(html).nesting, 100);
}

}  // namespace
}  // namespace vorn::test
