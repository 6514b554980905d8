// Hostile news pages (tests/news/pages) against the news core, so that every
// front end holds the same limits: style sheets that import themselves or
// each other without end, tags the parser multiplies, tiny pictures drawn
// huge. Each is bounded: the page shows what it may, or is refused, and the
// process neither dies nor balloons on the way.
#include <gtest/gtest.h>

#include "tests/news/news_fixtures.h"
#include "tests/news/test_painter.h"
#include "tests/support/fake_controls.h"
#include "tests/support/http_server.h"

namespace vorn::test {
namespace {

constexpr NewsColour kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kBlack{0, 0, 0, 255},
    kNone{255, 255, 255, 255};

// The fixtures, and dot.png a red pixel.
void ServeFixtures(HttpServer& server) {
    ServeNewsFixtures(server, VORN_SOURCE_DIR);
    server.Put("dot.png", TestPicture(1, 1, kRed));
}

// Far above what a page within its bounds takes, far below what each of
// these pages took unbounded (half a gigabyte to two). AddressSanitizer
// keeps freed memory aside for a while: there the figure says nothing; on
// Windows it is not read (the same core is measured on Linux).
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
constexpr long long kMostRiseMiB = 1LL << 40;
#else
constexpr long long kMostRiseMiB = 160;
#endif

// A sheet is never parsed inside its own import chain, and one parse takes
// a bounded number of sheets: the sheet's own rules still apply.
TEST(HostilePages, SheetsThatImportThemselvesOrEachOtherEndlesslyAreCut) {
    HttpServer server;
    ServeFixtures(server);
    const struct {
        const char* page;
        NewsColour shown;
    } cases[] = {
        {"self-import.html", kRed},
        {"cycle.html", kGreen},   // a imports b, b imports a again
        {"fan-out.html", kBlue},  // 30 x 30 x 30 imports of four small sheets
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const ResidentPeak peak;
        CoreView view(server.BaseUrl() + c.page);
        ASSERT_TRUE(view.Ok()) << view.page->error;
        EXPECT_EQ(view.painter.ColourAt(150, 50), c.shown);
        EXPECT_LT(peak.RiseMiB(), kMostRiseMiB);
    }
}

// @import takes its address in every form CSS allows, and sheets nest at
// most eight deep: the ninth is left out, with all it would import.
TEST(HostilePages, ImportsInEveryFormOfAddressAtMostEightDeep) {
    HttpServer server;
    std::string page = "<link rel=stylesheet href='imports.css'><body style='margin:0'>";
    std::string imports;
    const std::vector<std::string> forms = {"url(@)", "url('@')", "url(\"@\")", "'@'", "\"@\"", " \" @ \" "};
    for (std::size_t i = 0; i < forms.size(); ++i) {
        const std::string name = "sheet" + std::to_string(i) + ".css", id = "b" + std::to_string(i);
        std::string form = forms[i];
        imports += "@import " + form.replace(form.find('@'), 1, name) + ";\n";
        server.Put(name, "#" + id + " { background: #00ff00 }");
        page += "<div id=" + id + " style='height:20px'></div>";
    }
    server.Put("imports.css", imports + "@import url(level2.css);");
    for (int level = 2; level <= 10; ++level) {
        const std::string id = "l" + std::to_string(level);
        server.Put("level" + std::to_string(level) + ".css",
                   "@import url(level" + std::to_string(level + 1) + ".css);\n#" + id + " { background: #00ff00 }");
        page += "<div id=" + id + " style='height:20px'></div>";
    }
    server.Put("imports.html", page);
    CoreView view(server.BaseUrl() + "imports.html");
    ASSERT_TRUE(view.Ok()) << view.page->error;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        SCOPED_TRACE(forms[i]);
        EXPECT_EQ(view.painter.ColourAt(100, static_cast<int>(i) * 20 + 10), kGreen);
    }
    // imports.css is the first level.
    for (int level = 2; level <= 10; ++level) {
        SCOPED_TRACE(level);
        EXPECT_EQ(view.painter.ColourAt(100, static_cast<int>(forms.size() + level - 2) * 20 + 10),
                  level <= 8 ? kGreen : kNone);
    }
}

// The bound on elements holds for what the parser builds, not only for the
// tags the page spells out.
TEST(HostilePages, TagsTheParserMultipliesCountAsBuilt) {
    HttpServer server;
    ServeFixtures(server);
    // The same sixty formatting tags, closed where they open: no copies.
    std::string closed = "<html><body>";
    for (int i = 0; i < 60; ++i) closed += "<b class=c" + std::to_string(i) + ">";
    for (int i = 0; i < 60; ++i) closed += "</b>";
    for (int i = 0; i < 1700; ++i) closed += "<p>x";
    server.Put("closed.html", closed);
    const struct {
        const char* page;
        bool ok;
    } cases[] = {
        {"closed.html", true},
        {"misnested.html", false},        // some 104,000 elements built from 1,800 tags
        {"misnested-large.html", false},  // half a million from 9,060 tags
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const ResidentPeak peak;
        const FetchedPage page = FetchWithCore(server.BaseUrl() + c.page);
        EXPECT_EQ(page.ok, c.ok) << page.error;
        EXPECT_LT(peak.RiseMiB(), kMostRiseMiB);
    }
}

// A picture is painted only where it shows, and in a box beyond the bound
// not at all; repaints for :hover draw the same.
TEST(HostilePages, SmallPicturesDrawnHugeArePaintedOnlyWhereTheyShow) {
    HttpServer server;
    ServeFixtures(server);
    CoreView view(server.BaseUrl() + "huge-picture.html");
    ASSERT_TRUE(view.Ok()) << view.page->error;
    for (const int hover : {-1, 50, 150, 250}) {
        SCOPED_TRACE(hover);
        if (hover >= 0) view.document->MouseOver(100, hover, 0);
        view.Draw();
        EXPECT_EQ(view.painter.ColourAt(150, 60), kRed);     // 4000 x 4000: drawn
        EXPECT_EQ(view.painter.ColourAt(150, 160), kBlack);  // 12000 x 12000: beyond the bound
        EXPECT_EQ(view.painter.ColourAt(150, 260), kBlack);  // 16000 x 16000
        int pictures = 0;
        for (const auto& drawn : view.painter.Draws()) {
            if (drawn.kind != RecordingPainter::Drawn::Kind::Picture) continue;
            ++pictures;
            EXPECT_EQ(drawn.tile.width, 4000);
            EXPECT_LE(drawn.box.width, 300);  // only the box that shows
            EXPECT_LE(drawn.box.height, 100);
        }
        EXPECT_EQ(pictures, 1);
        EXPECT_EQ(view.painter.OpenClips(), 0u);
    }
}

}  // namespace
}  // namespace vorn::test
