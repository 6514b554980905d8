// Hostile news pages (tests/gui/news_pages): style sheets that import
// themselves or each other without end, tags the parser multiplies, tiny
// pictures drawn huge. Each is bounded: the page shows what it may, or is
// refused, and the launcher neither dies nor balloons on the way.
#include <QBuffer>
#include <QMouseEvent>
#include <filesystem>
#include <fstream>
#include <optional>
#include <gtest/gtest.h>

#include "frontends/windowed/lite_news_view.h"
#include "tests/gui/gui_rig.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

// Every file of the fixtures folder, served at its name.
void ServeFixtures(HttpServer& server) {
    for (const auto& entry : fs::directory_iterator(fs::path(VORN_SOURCE_DIR) / "tests/gui/news_pages")) {
        HttpServer::Reply reply;
        reply.body = ReadFile(entry.path());
        reply.contentType = entry.path().extension() == ".css" ? "text/css" : "text/html; charset=utf-8";
        server.Script(entry.path().filename().string(), reply, -1);
    }
}

std::string Png(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// How far the process's resident memory rose above where it stood when this
// was made (the kernel's high-water mark, reset here).
class ResidentPeak {
public:
    ResidentPeak() {
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = Field("VmRSS:");
    }
    long long RiseMiB() const { return (Field("VmHWM:") - start_) / 1024; }

private:
    static long long Field(const std::string& name) {  // in KiB
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(name, 0) == 0) return std::stoll(line.substr(name.size()));
        return 0;
    }
    long long start_ = 0;
};

// Far above what a page within its bounds takes, far below what each of
// these pages took unbounded (half a gigabyte to two).
constexpr long long kMostRiseMiB = 160;

struct LoadedView {
    QWidget parent;
    std::optional<bool> loaded;
    std::unique_ptr<LiteNewsWidget> view;

    explicit LoadedView(const std::string& address) {
        parent.resize(310, 330);
        NewsViewHooks hooks;
        hooks.loadFinished = [this](bool ok) { loaded = ok; };
        hooks.fetch = [](const std::string& url, const BoundedGetLimits& bounds, const std::atomic<bool>* cancel) {
            return BoundedGet(url, bounds, ConnectionSettings{}, cancel);
        };
        view = std::make_unique<LiteNewsWidget>(&parent, hooks);
        view->setGeometry(0, 0, 310, 330);
        view->Load(QUrl(QString::fromStdString(address)));
        WaitUntil([&] { return loaded.has_value(); });
    }
    QImage Shot() {
        view->show();
        return view->grab().toImage();
    }
    void HoverAt(QPoint at) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), view->mapToGlobal(QPointF(at)), Qt::NoButton, {}, {});
        QCoreApplication::sendEvent(view.get(), &move);
    }
};

// A sheet is never parsed inside its own import chain, and one parse takes
// a bounded number of sheets: the sheet's own rules still apply.
TEST(HostileNewsPages, SheetsThatImportThemselvesOrEachOtherEndlesslyAreCut) {
    GuiRig rig;
    ServeFixtures(rig.server);
    const struct {
        const char* page;
        QColor shown;
    } cases[] = {
        {"self-import.html", QColor(255, 0, 0)},
        {"cycle.html", QColor(0, 255, 0)},    // a imports b, b imports a again
        {"fan-out.html", QColor(0, 0, 255)},  // 30 x 30 x 30 imports of four small sheets
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const ResidentPeak peak;
        LoadedView view(rig.server.BaseUrl() + c.page);
        ASSERT_TRUE(view.loaded.has_value());
        EXPECT_TRUE(*view.loaded);
        EXPECT_EQ(view.Shot().pixelColor(150, 50), c.shown);
        EXPECT_LT(peak.RiseMiB(), kMostRiseMiB);
    }
}

// @import takes its address in every form CSS allows.
TEST(HostileNewsPages, ImportsInEveryFormOfAddress) {
    GuiRig rig;
    std::string page = "<link rel=stylesheet href='imports.css'><body style='margin:0'>";
    std::string imports;
    const char* forms[] = {"url(%s)", "url('%s')", "url(\"%s\")", "'%s'", "\"%s\"", " \" %s \" "};
    int i = 0;
    for (const char* form : forms) {
        const std::string name = "sheet" + std::to_string(i) + ".css";
        const std::string id = "b" + std::to_string(i);
        imports += "@import " + QString::asprintf(form, name.c_str()).toStdString() + ";\n";
        rig.server.Put(name, "#" + id + " { background: #00ff00 }");
        page += "<div id=" + id + " style='height:20px'></div>";
        ++i;
    }
    rig.server.Put("imports.css", imports);
    rig.server.Put("imports.html", page);
    LoadedView view(rig.server.BaseUrl() + "imports.html");
    ASSERT_TRUE(view.loaded.value_or(false));
    const QImage shot = view.Shot();
    for (int row = 0; row < i; ++row) {
        SCOPED_TRACE(forms[row]);
        EXPECT_EQ(shot.pixelColor(100, row * 20 + 10), QColor(0, 255, 0));
    }
}

// Sheets nest at most eight deep in each other's @imports: the ninth is
// left out, with all it would import.
TEST(HostileNewsPages, ImportsNestAtMostEightDeep) {
    GuiRig rig;
    std::string page = "<link rel=stylesheet href='level1.css'><body style='margin:0'>";
    for (int level = 1; level <= 10; ++level) {
        const std::string id = "l" + std::to_string(level);
        rig.server.Put("level" + std::to_string(level) + ".css",
                       "@import url(level" + std::to_string(level + 1) + ".css);\n#" + id + " { background: #00ff00 }");
        page += "<div id=" + id + " style='height:20px'></div>";
    }
    rig.server.Put("levels.html", page);
    LoadedView view(rig.server.BaseUrl() + "levels.html");
    ASSERT_TRUE(view.loaded.value_or(false));
    const QImage shot = view.Shot();
    for (int level = 1; level <= 10; ++level) {
        SCOPED_TRACE(level);
        EXPECT_EQ(shot.pixelColor(100, (level - 1) * 20 + 10), level <= 8 ? QColor(0, 255, 0) : QColor(255, 255, 255));
    }
}

// The bound on elements holds for what the parser builds, not only for the
// tags the page spells out.
TEST(HostileNewsPages, TagsTheParserMultipliesCountAsBuilt) {
    GuiRig rig;
    ServeFixtures(rig.server);
    // The same sixty formatting tags, closed where they open: no copies.
    std::string closed = "<html><body>";
    for (int i = 0; i < 60; ++i) closed += "<b class=c" + std::to_string(i) + ">";
    for (int i = 0; i < 60; ++i) closed += "</b>";
    for (int i = 0; i < 1700; ++i) closed += "<p>x";
    rig.server.Put("closed.html", closed);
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
        LoadedView view(rig.server.BaseUrl() + c.page);
        ASSERT_TRUE(view.loaded.has_value());
        EXPECT_EQ(*view.loaded, c.ok);
        EXPECT_LT(peak.RiseMiB(), kMostRiseMiB);
    }
}

// A picture is scaled only where it shows, as it is painted; in a box beyond
// the bound it is not drawn at all. Repaints for :hover stay as cheap.
TEST(HostileNewsPages, SmallPicturesDrawnHugeCostOnlyWhatShows) {
    GuiRig rig;
    ServeFixtures(rig.server);
    rig.server.Put("dot.png", Png({1, 1}, QColor(255, 0, 0)));
    const ResidentPeak peak;
    LoadedView view(rig.server.BaseUrl() + "huge-picture.html");
    ASSERT_TRUE(view.loaded.value_or(false));
    for (const QPoint hover : {QPoint(-1, -1), QPoint(100, 50), QPoint(100, 150), QPoint(100, 250)}) {
        SCOPED_TRACE(hover.y());
        if (hover.y() >= 0) view.HoverAt(hover);
        const QImage shot = view.Shot();
        EXPECT_EQ(shot.pixelColor(150, 60), QColor(255, 0, 0));  // 4000 x 4000: drawn
        EXPECT_EQ(shot.pixelColor(150, 160), QColor(0, 0, 0));   // 12000 x 12000: beyond the bound
        EXPECT_EQ(shot.pixelColor(150, 260), QColor(0, 0, 0));   // 16000 x 16000
    }
    EXPECT_LT(peak.RiseMiB(), kMostRiseMiB);
}

}  // namespace
}  // namespace vorn::test
