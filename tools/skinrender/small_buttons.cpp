/*
 * Draws small button pictures in each of the four poses. IconPose recolours a glyph's shape, while
 * the flag functions first build a plain flag that FlagPose then shades and frames. Each function
 * returns a new image of a fixed or inherited size, so the poses of one button can replace each
 * other without moving.
 */
#include "tools/skinrender/small_buttons.h"

#include <QPainter>
#include <QPainterPath>

#include "tools/skinrender/drawing.h"

namespace skinrender {

QImage IconPose(const QImage& glyph, Pose pose) {
    const QSize size = glyph.size();
    QImage image = Canvas(size);
    // Filling replaces the pixels instead of blending, so this must come before the glyph is
    // drawn.
    image.fill(qRgba(0, 0, 0, 1));
    QPainter p(&image);
    const qreal h = size.height();
    switch (pose) {
        case Pose::Up:
            // The dark copy one pixel lower is a drop shadow. Down leaves it out and puts the
            // glyph itself there, so the glyph seems pushed in.
            p.drawImage(QPointF(0, 1), Tint(glyph, QColor(0, 0, 0, 200)));
            p.drawImage(0, 0, Tint(glyph, Vertical(0, h, {{0, QColor(232, 206, 150)}, {1, QColor(168, 128, 66)}})));
            break;
        case Pose::Over:
            // The blurred copy goes underneath as an orange glow around the sharp glyph.
            p.drawImage(0, 0, Tint(Blur(glyph, 2), QColor(255, 150, 50, 230)));
            p.drawImage(0, 0, Tint(glyph, Vertical(0, h, {{0, QColor(255, 252, 236)}, {1, QColor(252, 206, 120)}})));
            break;
        case Pose::Down:
            p.drawImage(QPointF(0, 1),
                        Tint(glyph, Vertical(0, h, {{0, QColor(196, 156, 88)}, {1, QColor(120, 86, 38)}})));
            break;
        case Pose::Dis: p.drawImage(0, 0, Tint(glyph, QColor(96, 92, 86, 170))); break;
    }
    p.end();
    return image;
}

namespace {

// Language flags, 19 x 12: a field in the language's colour with its mark
// in gold (a letter badge rather than a country's flag).
QImage LanguageFlag(QColor field, const QString& mark, const QString& family, qreal pixelSize) {
    QImage flag = Canvas(QSize(19, 12));
    QPainter p(&flag);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(flag.rect(), Vertical(0, 12, {{0, field.lighter(135)}, {1, field.darker(140)}}));
    // The point (9.5, 6) is the middle of the 19 x 12 flag.
    const QPainterPath text = TextPath(mark, Font(family, pixelSize), QPointF(9.5, 6));
    p.fillPath(text.translated(0, 0.8), QColor(0, 0, 0, 160));
    p.fillPath(text, Vertical(0, 12, {{0, QColor(255, 240, 196)}, {1, QColor(214, 168, 84)}}));
    return flag;
}

}  // namespace

QImage EnglishFlag(const Families& families) { return LanguageFlag(QColor(30, 50, 104), "EN", families.latinBold, 9); }

QImage ArabicFlag(const Families& families) {
    return LanguageFlag(QColor(18, 92, 56), QString::fromUtf8("ع"), families.arabic, 10);
}

QImage FlagPose(const QImage& flag, Pose pose) {
    QImage image = Canvas(flag.size());
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset lets a one-pixel pen cover exactly the outermost pixels; at width 19
    // the sides run at 0.5 and 18.5.
    const QRectF frame(0.5, 0.5, flag.width() - 1, flag.height() - 1);
    // Each case draws the flag and leaves its pen set for the frame, which is drawn after the
    // switch so that no shading dims it.
    switch (pose) {
        case Pose::Up:
            p.drawImage(0, 0, flag);
            p.fillRect(image.rect(), QColor(0, 0, 0, 60));
            p.setPen(QPen(QColor(120, 90, 44), 1));
            break;
        case Pose::Over:
            p.drawImage(0, 0, flag);
            p.setPen(QPen(QColor(250, 214, 140), 1));
            break;
        case Pose::Down:
            // The shift leaves the top row without flag pixels, and the frame's upper edge then
            // covers that row.
            p.drawImage(0, 1, flag);
            p.fillRect(image.rect(), QColor(0, 0, 0, 100));
            p.setPen(QPen(QColor(160, 120, 60), 1));
            break;
        case Pose::Dis: {
            p.drawImage(
                0, 0,
                flag.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32_Premultiplied));
            p.fillRect(image.rect(), QColor(0, 0, 0, 110));
            p.setPen(QPen(QColor(70, 68, 64), 1));
            break;
        }
    }
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame);
    return image;
}

}  // namespace skinrender
