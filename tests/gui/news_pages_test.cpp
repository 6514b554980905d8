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
#include "tests/news/news_fixtures.h"

namespace vorn::test {
namespace {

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
    ServeNewsFixtures(rig.server, VORN_SOURCE_DIR);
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
