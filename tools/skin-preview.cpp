// skin-preview: composes the skin as the window's form places it, through
// the real pack reader and the real controls, into one PNG file.
//
//   skin-preview SKIN_DIR OUT.png
//
// SKIN_DIR is the build's skin folder (pack.bin and form/). The top of the
// picture is the window over a stand-in desktop (its soft edge shows); below
// it, every picture of the large buttons in both languages, frames of the
// Start button's animation, the small buttons in their four poses (at 1x and
// 3x), and the hidden per-file bar.
#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "skin/image_pack.h"
#include "frontends/windowed/qt_image.h"
#include "frontends/windowed/skin_widgets.h"
#include "platform/resources.h"
#include "settings/languages.h"

namespace {

using namespace vorn;

// Set once in main from SKIN_DIR, before the first call of FormPicture, which builds its paths
// from it.
QString gSkinDir;

// Throws when the file is missing or cannot be decoded, as QImage is null in both cases. A gap in
// the skin thus stops the run instead of leaving a blank spot in the sheet.
QImage FormPicture(const QString& name) {
    QImage image(gSkinDir + "/form/" + name + ".png");
    if (image.isNull()) throw std::runtime_error("missing form picture " + name.toStdString());
    return image;
}

// Copies the file into std::byte storage, the form in which main hands the pack to
// ResourceArchive.
std::vector<std::byte> ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    const QByteArray data = file.readAll();
    std::vector<std::byte> bytes(static_cast<std::size_t>(data.size()));
    std::memcpy(bytes.data(), data.constData(), bytes.size());
    return bytes;
}

vorn::Image Decode(const ImagePack& pack, int number) {
    vorn::Image decoded;
    pack.GetImage(number, decoded);
    return decoded;
}

// A stand-in desktop: the window's soft, transparent edge shows against it.
void Desktop(QPainter& p, const QRect& area) {
    QLinearGradient g(area.topLeft(), area.bottomRight());
    g.setColorAt(0, QColor(70, 98, 130));
    g.setColorAt(1, QColor(150, 170, 180));
    p.fillRect(area, g);
}

// The name serves twice: as the control's object name and as the start of its picture's file name,
// so "CloseBtn" loads CloseBtn_up.png.
struct FormButton {
    const char* name;
    QPoint at;
};

// The window: background, the visible bar, the visible buttons, and sample
// status texts where the form puts its labels.
QImage Window(const ImagePack& pack, int language) {
    QWidget form;
    form.resize(980, 600);

    auto* totalWidget = new ImageProgressBar(&form);
    totalWidget->SetBounds(QRect(236, 477, 478, 22));
    vorn::SkinProgressBar* total = &totalWidget->Core();
    total->SetBackground(vorn::FromQImage(FormPicture("total_progress_background")));
    total->SetBar(vorn::FromQImage(FormPicture("total_progress_bar")));
    total->SetPeak(vorn::FromQImage(FormPicture("total_progress_peak")));
    total->SetPeakX(-59);
    total->SetMax(100);
    total->SetPosition(62);

    const FormButton buttons[] = {{"CloseBtn", {898, 58}}, {"MinBtn", {868, 58}},    {"ForumBtn", {208, 56}},
                                  {"FbBtn", {169, 56}},    {"WebsiteBtn", {68, 56}}, {"DiscordBtn", {116, 56}}};
    for (const auto& b : buttons) {
        auto* widget = new ImageButton(&form);
        widget->SetBounds(QRect(b.at, QSize(1, 1)));
        vorn::SkinButton* button = &widget->Core();
        button->SetName(b.name);
        button->SetAutoSize(true);
        button->StorePicture(ImageButtonState::ibUp, vorn::FromQImage(FormPicture(QString(b.name) + "_up")));
        button->SetEnabled(true);
    }
    // As the window does: pictures copied in while the button shows its
    // disabled picture (its frame size), frames cut at the first tick, then
    // enabled.
    auto large = [&](const char* name, QPoint at, int base, unsigned frame) {
        auto* widget = new ImageButton(&form);
        widget->SetBounds(QRect(at, QSize(1, 1)));
        vorn::SkinButton* button = &widget->Core();
        button->SetName(name);
        button->SetAutoSize(true);
        button->SetFramesCount(45);
        button->StorePicture(ImageButtonState::ibDisabled, Decode(pack, base));
        button->StorePicture(ImageButtonState::ibUp, Decode(pack, base + 1));
        button->StorePicture(ImageButtonState::ibDown, Decode(pack, base + 1));
        button->StorePicture(ImageButtonState::ibOver, Decode(pack, base + 2));
        button->SetEnabled(false);
        button->Tick();
        button->SetEnabled(true);
        while (button->FrameIndex() != frame) button->Tick();
        button->Tick();
    };
    large("FullCheckBtn", {69, 462}, vorn::picture::FullCheckButton + language, 0);
    large("StartBtn", {729, 462}, vorn::picture::StartButton + language, 14);

    QFont small("Caladea");
    small.setPixelSize(11);
    QFont status("Caladea");
    status.setPixelSize(15);
    auto label = [&](const QString& text, QRect r, const QFont& font, Qt::Alignment align) {
        auto* l = new QLabel(text, &form);
        l->setGeometry(r);
        l->setFont(font);
        l->setAlignment(align | Qt::AlignVCenter);
        l->setStyleSheet("color: rgb(138,136,133); background: transparent;");
    };
    label("Downloading files (12 of 30)", {236, 465, 155, 12}, small, Qt::AlignLeft);
    label("1.8 MB/s", {589, 465, 125, 12}, small, Qt::AlignRight);
    label("Downloading data\\maps\\ember_keep.pak", {236, 497, 477, 17}, status, Qt::AlignLeft);

    QImage image(980, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.drawImage(0, 0, vorn::ToQImage(Decode(pack, -1)));
    form.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: skin-preview SKIN_DIR OUT.png\n");
        return 2;
    }
    try {
        gSkinDir = QString::fromLocal8Bit(argv[1]);
        QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf");
        platform::SetExecutableResources(platform::ResourceArchive(
            {{platform::ResourceKey{platform::ResourceType::RcData, 1}, ReadFile(gSkinDir + "/pack.bin")}}));
        const ImagePack pack(1);

        const int margin = 20;
        QImage sheet(980 + 2 * margin, 600 + 2 * margin + 500, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&sheet);
        p.setRenderHint(QPainter::Antialiasing);
        Desktop(p, QRect(0, 0, sheet.width(), 600 + 2 * margin));
        p.fillRect(QRect(0, 600 + 2 * margin, sheet.width(), 500), QColor(28, 28, 32));
        p.drawImage(margin, margin, Window(pack, 0));

        // Gallery.
        int y = 600 + 2 * margin + 16;
        QFont caption("Caladea");
        caption.setPixelSize(12);
        p.setFont(caption);
        for (const vorn::Language& row : vorn::Languages) {
            const int language = row.base;
            int x = margin;
            p.setPen(QColor(200, 190, 170));
            p.drawText(x, y + 30, QString::fromLatin1(row.suffix).toUpper());
            x += 30;
            const int full = vorn::picture::FullCheckButton, start = vorn::picture::StartButton;
            for (int n : {full, full + 1, full + 2}) {
                p.drawImage(x, y, vorn::ToQImage(Decode(pack, n + language)));
                x += 160;
            }
            const vorn::Image strip = Decode(pack, start + 1 + language);
            vorn::SkinButton decoder("StartBtn");
            decoder.SetBounds({0, 0, 182, 52});
            decoder.SetFramesCount(45);
            decoder.SetUpPict(strip);
            for (int n : {start, start + 2}) {
                p.drawImage(x, y, vorn::ToQImage(Decode(pack, n + language)));
                x += 190;
            }
            y += 60;
            x = margin + 30;
            const auto& frames = decoder.FramesOf(ImageButtonState::ibUp);
            for (std::size_t i = 0; i < frames.size(); i += 6) {
                p.drawImage(x, y, vorn::ToQImage(frames[i]));
                x += 190;
                if (x > sheet.width() - 190) break;
            }
            y += 64;
        }
        // Small buttons: four poses each, at 1x and 3x.
        int x = margin;
        const char* names[] = {"CloseBtn", "MinBtn", "ForumBtn", "FbBtn", "WebsiteBtn", "AccountBtn", "DiscordBtn", "engBtn", "secondlangBtn"};
        for (const char* name : names) {
            int px = x;
            for (const char* pose : {"up", "over", "down", "dis"}) {
                const QImage icon = FormPicture(QString(name) + "_" + pose);
                p.drawImage(px, y, icon);
                p.drawImage(QRect(px, y + 24, icon.width() * 3, icon.height() * 3), icon);
                px += icon.width() * 3 + 4;
            }
            x = px + 14;
            if (x > sheet.width() - 260) {
                x = margin;
                y += 84;
            }
        }
        y += 84;
        vorn::SkinProgressBar fileBar;
        fileBar.SetBackground(vorn::FromQImage(FormPicture("file_progress_background")));
        fileBar.SetBar(vorn::FromQImage(FormPicture("file_progress_bar")));
        fileBar.SetPeak(vorn::FromQImage(FormPicture("file_progress_peak")));
        fileBar.SetPeakX(-1);
        fileBar.SetPosition(40);
        p.drawImage(margin + 30, y, vorn::ToQImage(fileBar.Buffer()));
        p.end();
        if (!sheet.save(QString::fromLocal8Bit(argv[2]), "PNG")) throw std::runtime_error("cannot write the preview");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "skin-preview: %s\n", e.what());
        return 1;
    }
    return 0;
}
