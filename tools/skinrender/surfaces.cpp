#include "tools/skinrender/surfaces.h"

#include <QLinearGradient>
#include <algorithm>
#include <cmath>

#include "tools/skinrender/drawing.h"
#include "tools/skinrender/noise.h"

namespace skinrender {

// Dark weathered stone: two scales of noise and a fine grain.
void PaintStone(QPainter& p, QSize size, const QPainterPath& area, QColor dark, QColor light, int seed) {
    QImage stone(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < stone.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(stone.scanLine(y));
        for (int x = 0; x < stone.width(); ++x) {
            const float broad = Fbm(x / 90.0f, y / 90.0f, 4, seed);
            const float fine = Fbm(x / 7.0f, y / 7.0f, 2, seed + 17);
            const float grain = Lattice(x, y, seed + 31);
            float t = 0.15f + 0.6f * broad + 0.18f * fine + 0.07f * grain;
            // Hairline cracks where a ridged noise peaks.
            const float ridge = 1.0f - std::abs(2 * Fbm(x / 55.0f, y / 55.0f, 3, seed + 53) - 1);
            t -= 0.25f * Smoothstep(0.93f, 0.985f, ridge);
            t = std::clamp(t, 0.0f, 1.0f);
            row[x] = qRgb(int(dark.red() + (light.red() - dark.red()) * t),
                          int(dark.green() + (light.green() - dark.green()) * t),
                          int(dark.blue() + (light.blue() - dark.blue()) * t));
        }
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(area, QBrush(stone));
    p.restore();
}

// A gilded edge: a dark outer line, a gold line, a thin highlight.
void GildEdge(QPainter& p, const QPainterPath& path, qreal width, qreal top, qreal bottom, qreal brightness) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.strokePath(path, QPen(QColor(0, 0, 0, 200), width + 2.0));
    p.strokePath(path, QPen(QBrush(Gold(top, bottom, brightness)), width));
    p.restore();
}

// A thin gold rule that fades out toward both ends.
void FadingRule(QPainter& p, QPointF from, QPointF to, QColor colour, qreal width) {
    QLinearGradient g(from, to);
    QColor clear = colour;
    clear.setAlpha(0);
    g.setColorAt(0, clear);
    g.setColorAt(0.5, colour);
    g.setColorAt(1, clear);
    p.setPen(QPen(QBrush(g), width));
    p.drawLine(from, to);
}

void Diamond(QPainter& p, QPointF centre, qreal r, const QBrush& brush) {
    QPainterPath path;
    path.moveTo(centre.x(), centre.y() - r);
    path.lineTo(centre.x() + r, centre.y());
    path.lineTo(centre.x(), centre.y() + r);
    path.lineTo(centre.x() - r, centre.y());
    path.closeSubpath();
    p.fillPath(path, brush);
}

// A recessed socket in the stone: dark well, inner shadow, gilded hairline.
void Socket(QPainter& p, const QRectF& r, qreal chamfer) {
    const QPainterPath path = Chamfered(r, chamfer);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(path, QColor(6, 6, 9));
    p.save();
    p.setClipPath(path, Qt::IntersectClip);  // within any clip of the caller
    p.fillRect(QRectF(r.left(), r.top(), r.width(), 6),
               Vertical(r.top(), r.top() + 6, {{0, QColor(0, 0, 0, 200)}, {1, QColor(0, 0, 0, 0)}}));
    p.restore();
    p.strokePath(path, QPen(QColor(0, 0, 0, 220), 3));
    p.strokePath(path, QPen(QBrush(Gold(r.top(), r.bottom(), 0.75)), 1.2));
    p.restore();
}

}  // namespace skinrender
