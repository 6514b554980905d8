// skinrender: draws the launcher's skin pictures.
//
//   skinrender --icons DIR --latin-font TTF --latin-bold-font TTF --arabic-font TTF --out DIR
//
// Everything is drawn with QPainter (the scene, stone, metal and text) or
// rendered from the SVG glyphs in resources/skin/icons; nothing is read from
// anywhere else. The pictures are drawn by the units in tools/skinrender/: the
// scene, the background, the large and small buttons, and the bars. Output:
//   OUT/pack/background.png                 image -1 of the pack (980 x 600, soft alpha edge)
//   OUT/pack/<Btn>_<dis|up|over>_<en|ar>.png the two large buttons (StartBtn_up_* is a
//                                           45-frame XOR-chained strip, 182 x 2340)
//   OUT/form/<Control>_<up|over|down|dis>.png the form's small buttons
//   OUT/form/<bar>_<background|bar|peak>.png  the form's two progress bars
#include <QDir>
#include <QGuiApplication>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "settings/languages.h"
#include "tools/skinrender/background.h"
#include "tools/skinrender/bars.h"
#include "tools/skinrender/drawing.h"
#include "tools/skinrender/fonts.h"
#include "tools/skinrender/large_buttons.h"
#include "tools/skinrender/small_buttons.h"

namespace {

using namespace skinrender;

// Settings from the command line.
struct Options {
    QString icons;
    QString latinFont;
    QString latinBoldFont;
    QString arabicFont;
    QString out;
};

Options ParseOptions(const QStringList& args) {
    Options o;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        if (key == "--icons")
            o.icons = value;
        else if (key == "--latin-font")
            o.latinFont = value;
        else if (key == "--latin-bold-font")
            o.latinBoldFont = value;
        else if (key == "--arabic-font")
            o.arabicFont = value;
        else if (key == "--out")
            o.out = value;
        else
            throw std::runtime_error("unknown option " + key.toStdString());
    }
    if (o.icons.isEmpty() || o.latinFont.isEmpty() || o.latinBoldFont.isEmpty() || o.arabicFont.isEmpty() ||
        o.out.isEmpty())
        throw std::runtime_error(
            "usage: skinrender --icons DIR --latin-font TTF --latin-bold-font TTF --arabic-font TTF --out DIR");
    return o;
}

void Render(const Options& o) {
    const Families families{LoadFamily(o.latinFont), LoadFamily(o.latinBoldFont), LoadFamily(o.arabicFont)};
    const QString packDir = o.out + "/pack";
    const QString formDir = o.out + "/form";
    QDir().mkpath(packDir);
    QDir().mkpath(formDir);

    Save(Background(families, o.icons), packDir + "/background.png");

    struct Language {
        const char* suffix;
        QString fullCheck, start;
        bool arabic;
    };
    const Language languages[] = {
        {vorn::Languages[0].suffix, "FULL CHECK", "START", false},
        {vorn::Languages[1].suffix, QString::fromUtf8("فحص كامل"), QString::fromUtf8("ابدأ"), true},
    };
    static_assert(vorn::Languages.size() == 2, "every language needs its button words here");
    for (const Language& l : languages) {
        const QString s = l.suffix;
        const QSize full(152, 52), start(182, 52);
        Save(LargeButton(families, full, l.fullCheck, l.arabic, Look::Disabled, {false}, -1, 0),
             packDir + "/FullCheckBtn_dis_" + s + ".png");
        Save(LargeButton(families, full, l.fullCheck, l.arabic, Look::Normal, {false}, -1, 0),
             packDir + "/FullCheckBtn_up_" + s + ".png");
        Save(LargeButton(families, full, l.fullCheck, l.arabic, Look::Hover, {false}, -1, 0),
             packDir + "/FullCheckBtn_over_" + s + ".png");
        Save(LargeButton(families, start, l.start, l.arabic, Look::Disabled, {true}, -1, 0),
             packDir + "/StartBtn_dis_" + s + ".png");
        Save(XorStrip(StartFrames(families, l.start, l.arabic)), packDir + "/StartBtn_up_" + s + ".png");
        Save(LargeButton(families, start, l.start, l.arabic, Look::Hover, {true}, -1, 1),
             packDir + "/StartBtn_over_" + s + ".png");
    }

    struct Icon {
        const char* control;
        const char* svg;
        QSize size;
    };
    const Icon icons[] = {
        {"CloseBtn", "close", {14, 14}},     {"MinBtn", "minimise", {14, 14}},    {"ForumBtn", "instagram", {18, 18}},
        {"FbBtn", "facebook", {10, 18}},     {"WebsiteBtn", "website", {20, 18}}, {"AccountBtn", "account", {25, 18}},
        {"DiscordBtn", "discord", {24, 18}},
    };
    for (const Icon& icon : icons) {
        const QImage glyph = SvgGlyph(o.icons + "/" + icon.svg + ".svg", icon.size);
        for (const auto& [pose, name] : kPoses)
            Save(IconPose(glyph, pose), formDir + "/" + icon.control + "_" + name + ".png");
    }
    for (const auto& [control, flag] :
         {std::pair<const char*, QImage>{"engBtn", EnglishFlag(families)}, {"secondlangBtn", ArabicFlag(families)}})
        for (const auto& [pose, name] : kPoses)
            Save(FlagPose(flag, pose), formDir + "/" + control + "_" + name + ".png");

    const BarColours ember{QColor(255, 216, 132), QColor(238, 134, 38), QColor(168, 56, 12), QColor(86, 22, 6), {}};
    const BarColours arcane{QColor(200, 244, 255), QColor(78, 176, 232), QColor(26, 86, 150), QColor(10, 34, 70), {}};
    Save(BarBackground({478, 22}), formDir + "/total_progress_background.png");
    Save(BarFill({478, 22}, ember, 11), formDir + "/total_progress_bar.png");
    // Peak 155 wide drawn at L - 77 - 59: the filled end is at x = 136.
    Save(BarPeak({155, 22}, 136, QColor(255, 170, 60)), formDir + "/total_progress_peak.png");
    Save(BarBackground({661, 18}), formDir + "/file_progress_background.png");
    Save(BarFill({661, 18}, arcane, 12), formDir + "/file_progress_bar.png");
    Save(BarPeak({15, 18}, 8, QColor(120, 210, 255)), formDir + "/file_progress_peak.png");
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    try {
        Render(ParseOptions(app.arguments()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "skinrender: %s\n", e.what());
        return 1;
    }
    return 0;
}
