// A hostile news page (tests/news/pages) through the Qt painter: a tiny
// picture drawn huge, repainted for :hover, costs only what shows (the
// news core's tests hold every page's bounds; this is the painter's part).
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
    for (const auto& entry : fs::directory_iterator(fs::path(VORN_SOURCE_DIR) / "tests/news/pages")) {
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

// A picture is scaled only where it shows, as it is painted; in a box beyond
// the bound it is not drawn at all. Repaints for :hover stay as cheap.
TEST(HostileNewsPages, SmallPicturesDrawnHugeCostOnlyWhatShows) {
    GuiRig rig;
    ServeFixtures(rig.server);
    rig.server.Put("dot.png", Png({1, 1}, QColor(255, 0, 0)));  // a real picture for Qt's decoder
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
