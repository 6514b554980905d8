#pragma once
// Stone and metal surfaces, and the small ornaments drawn on them.
#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPainterPath>

namespace skinrender {

// Dark weathered stone: two scales of noise and a fine grain.
void PaintStone(QPainter& p, QSize size, const QPainterPath& area, QColor dark, QColor light, int seed);
// A gilded edge: a dark outer line, a gold line, a thin highlight.
void GildEdge(QPainter& p, const QPainterPath& path, qreal width, qreal top, qreal bottom, qreal brightness = 1.0);
// A thin gold rule that fades out toward both ends.
void FadingRule(QPainter& p, QPointF from, QPointF to, QColor colour, qreal width = 1.0);
void Diamond(QPainter& p, QPointF centre, qreal r, const QBrush& brush);
// A recessed socket in the stone: dark well, inner shadow, gilded hairline.
void Socket(QPainter& p, const QRectF& r, qreal chamfer);

}  // namespace skinrender
