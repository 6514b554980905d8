/*
 * Paints the parts of a progress bar as separate pictures: the trough, the metal fill and the
 * glowing peak. Each function starts a new image, lays down a base and then draws finer layers
 * over it, so the order of the steps is the stacking order. The trough and the fill leave through
 * Opaque without an alpha channel, while the peak starts from a transparent Canvas and keeps its
 * alpha.
 */
#include "tools/skinrender/bars.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "tools/skinrender/drawing.h"
#include "tools/skinrender/noise.h"

namespace skinrender {

QImage BarBackground(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal h = size.height();
    // A QImage made from a size has undefined pixels; this opaque gradient covers them all before
    // anything is blended on top.
    p.fillRect(image.rect(),
               Vertical(0, h, {{0, QColor(4, 4, 6)}, {0.5, QColor(12, 11, 14)}, {1, QColor(18, 16, 18)}}));
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // Dividing x by 30 but y by 6 stretches the noise sideways, so the grain runs along
            // the bar.
            const float n = Fbm(x / 30.0f, y / 6.0f, 3, 41);
            // Values up to 0.62 paint nothing. Above that the alpha climbs from 0 towards 14: n =
            // 0.9 gives 14 * 0.28 / 0.38, cut to 10.
            if (n > 0.62f) p.fillRect(QRectF(x, y, 1, 1), QColor(255, 210, 150, int(14 * (n - 0.62f) / 0.38f)));
        }
    // Graduation marks every tenth.
    for (int i = 1; i < 10; ++i) {
        // Rounding and then adding 0.5 centres the one-pixel pen on a column; otherwise
        // antialiasing would smear the mark over two. At width 478 the first mark is at 47.8,
        // which becomes 48.5.
        const qreal x = std::round(size.width() * i / 10.0) + 0.5;
        p.setPen(QPen(QColor(214, 170, 90, 38), 1));
        p.drawLine(QPointF(x, h * 0.3), QPointF(x, h * 0.7));
    }
    // Inner shadow at the top, a faint gilded lip at the bottom.
    p.fillRect(QRectF(0, 0, size.width(), 5), Vertical(0, 5, {{0, QColor(0, 0, 0, 200)}, {1, QColor(0, 0, 0, 0)}}));
    p.setPen(QPen(QColor(214, 170, 90, 70), 1));
    p.drawLine(QPointF(0, h - 0.5), QPointF(size.width(), h - 0.5));
    return Opaque(image);
}

QImage BarFill(QSize size, const BarColours& c, int seed) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    const qreal h = size.height();
    p.fillRect(image.rect(), Vertical(0, h, {{0, c.top}, {0.32, c.upper}, {0.7, c.lower}, {1, c.bottom}}));
    // Flowing streaks of brighter and darker metal.
    QImage flow(size, QImage::Format_ARGB32_Premultiplied);
    // Each pixel of `flow` is assigned here, so it needs no clearing first.
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(flow.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Subtracting 0.5 gives the noise a sign: positive values become light streaks, the
            // others dark ones.
            const float n = Fbm(x / 26.0f, y / 3.5f, 4, seed) - 0.5f;
            // The strength is capped at 1 before it scales the alpha: n = 0.25 gives 0.55 * 56,
            // cut to 30. The colour must be premultiplied by hand because the scan line is written
            // directly.
            row[x] = n > 0 ? qPremultiply(qRgba(255, 240, 200, int(std::min(1.0f, n * 2.2f) * 56)))
                           : qPremultiply(qRgba(0, 0, 0, int(std::min(1.0f, -n * 2.2f) * 60)));
        }
    }
    p.drawImage(0, 0, flow);
    // A dark top row keeps the filled bar apart from the small texts right above it.
    p.setPen(QPen(QColor(0, 0, 0, 170), 1));
    p.drawLine(QPointF(0, 0.5), QPointF(size.width(), 0.5));
    p.setPen(QPen(QColor(255, 250, 228, 170), 1));
    p.drawLine(QPointF(0, 1.5), QPointF(size.width(), 1.5));
    p.setPen(QPen(QColor(0, 0, 0, 120), 1));
    p.drawLine(QPointF(0, h - 0.5), QPointF(size.width(), h - 0.5));
    return Opaque(image);
}

QImage BarPeak(QSize size, qreal headX, QColor colour) {
    QImage image = Canvas(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal h = size.height(), cy = h / 2.0;
    // The tail fades in from the left edge and is strongest at `headX`, where the head covers its
    // blunt end.
    QLinearGradient tail(0, 0, headX, 0);
    tail.setColorAt(0, QColor(colour.red(), colour.green(), colour.blue(), 0));
    tail.setColorAt(0.75, QColor(colour.red(), colour.green(), colour.blue(), 70));
    tail.setColorAt(1, QColor(colour.red(), colour.green(), colour.blue(), 150));
    // The tail gets its own picture so that the blur softens it alone and the head stays crisp.
    QImage band = Canvas(size);
    {
        // The inner block ends this painter before `band` is read by Blur.
        QPainter b(&band);
        b.setRenderHint(QPainter::Antialiasing);
        QPainterPath streak;
        streak.moveTo(0, cy);
        streak.cubicTo(headX * 0.5, cy - h * 0.12, headX * 0.8, cy - h * 0.36, headX, cy - h * 0.36);
        streak.lineTo(headX, cy + h * 0.36);
        streak.cubicTo(headX * 0.8, cy + h * 0.36, headX * 0.5, cy + h * 0.12, 0, cy);
        b.fillPath(streak, tail);
    }
    p.drawImage(0, 0, Blur(band, 1));
    // The radius follows the height, 12.1 for a bar 22 high, but never falls below 3, so a very
    // thin bar still shows a head.
    QRadialGradient head(QPointF(headX, cy), std::max(3.0, h * 0.55));
    head.setColorAt(0, QColor(255, 255, 245, 255));
    head.setColorAt(0.25, QColor(255, 246, 210, 230));
    head.setColorAt(0.6, QColor(colour.red(), colour.green(), colour.blue(), 120));
    head.setColorAt(1, QColor(colour.red(), colour.green(), colour.blue(), 0));
    // Beyond the radius the gradient goes on with its last stop, which has alpha 0, so filling the
    // whole picture marks only the head.
    p.fillRect(image.rect(), head);
    return image;
}

}  // namespace skinrender
