#pragma once
// Image helpers of the skin. Drawing happens in premultiplied ARGB.
#include <QBrush>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainterPath>
#include <QString>
#include <initializer_list>
#include <utility>

namespace skinrender {

// A transparent picture of `size`.
QImage Canvas(QSize size);

// Three box passes per axis approximate a Gaussian; premultiplied channels
// blur correctly together with their alpha.
QImage Blur(const QImage& source, int radius);

// The alpha of `mask` filled with `brush`.
QImage Tint(const QImage& mask, const QBrush& brush);

// `path` filled white, antialiased, on a transparent picture.
QImage PathMask(QSize size, const QPainterPath& path);

// Writes a PNG (opaque pictures without alpha); throws on failure.
void Save(const QImage& image, const QString& path);
QImage Opaque(const QImage& image);

// A rectangle with its corners cut by `c`.
QPainterPath Chamfered(const QRectF& r, qreal c);
// `text` in `font`, its bounding box centred on `centre`.
QPainterPath TextPath(const QString& text, const QFont& font, QPointF centre);
QFont Font(const QString& family, qreal pixelSize, qreal spacing = 0);

QLinearGradient Vertical(qreal top, qreal bottom, std::initializer_list<std::pair<qreal, QColor>> stops);
// Polished gold, light from above.
QLinearGradient Gold(qreal top, qreal bottom, qreal brightness = 1.0);

// The SVG `file` rendered into a transparent picture of `size`.
QImage SvgGlyph(const QString& file, QSize size);

}  // namespace skinrender
