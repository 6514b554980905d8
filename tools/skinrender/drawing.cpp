/*
 * Supplies the image, path, font and gradient steps that the skin's pictures are built from. A
 * typical effect runs through three of them: PathMask turns a path into a white shape, Blur
 * spreads its alpha, and Tint replaces its colour with a brush, ready to be drawn under the sharp
 * path. The functions share no state and leave their input images unchanged. Save and SvgGlyph
 * report failure by throwing.
 */
#include "tools/skinrender/drawing.h"

#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace skinrender {

QImage Canvas(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // New image memory is undefined, so without this fill later drawing would blend with garbage.
    image.fill(Qt::transparent);
    return image;
}

// Three box passes per axis approximate a Gaussian; premultiplied channels
// blur correctly together with their alpha.
QImage Blur(const QImage& source, int radius) {
    // With no radius the source comes back as it is, in its own format.
    if (radius <= 0) return source;
    // If the format already matches, this shares the source's pixels; the first non-const scanLine
    // call then detaches a private copy, so the source stays untouched.
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    // One buffer serves rows and columns alike, so it is sized for the longer side, with four
    // channels per pixel.
    std::vector<int> line(static_cast<std::size_t>(std::max(w, h)) * 4);
    auto pass = [&](bool horizontal) {
        const int count = horizontal ? h : w;
        const int length = horizontal ? w : h;
        for (int n = 0; n < count; ++n) {
            auto pixel = [&](int i) -> QRgb& {
                return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(n))[i]
                                  : reinterpret_cast<QRgb*>(image.scanLine(i))[n];
            };
            // The whole line is copied out first because the results are written back in place;
            // otherwise the window would read pixels that are already averaged.
            for (int i = 0; i < length; ++i) {
                const QRgb p = pixel(i);
                line[i * 4 + 0] = qAlpha(p), line[i * 4 + 1] = qRed(p);
                line[i * 4 + 2] = qGreen(p), line[i * 4 + 3] = qBlue(p);
            }
            int sum[4] = {0, 0, 0, 0};
            const int window = 2 * radius + 1;
            // Positions outside the picture count as transparent while the divisor stays the full
            // window, so shapes fade at the border. With radius 1 in an opaque picture, the first
            // pixel of a line gets 510 / 3 = 170.
            auto at = [&](int i, int c) { return i < 0 || i >= length ? 0 : line[i * 4 + c]; };
            for (int i = -radius; i <= radius; ++i)
                for (int c = 0; c < 4; ++c) sum[c] += at(i, c);
            for (int i = 0; i < length; ++i) {
                // In premultiplied pixels no colour exceeds its alpha, so no colour sum exceeds
                // the alpha sum. Dividing all four by the same window keeps that rule.
                pixel(i) = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
                // The window slides instead of being summed anew, so the cost per pixel doesn't
                // grow with the radius. With radius 2 at i = 0, position -2 leaves and position 3
                // enters.
                for (int c = 0; c < 4; ++c) sum[c] += at(i + radius + 1, c) - at(i - radius, c);
            }
        }
    };
    // Each pass reaches `radius` pixels further, so a shape can spread up to three times the
    // radius: radius 5 needs about 15 pixels of room.
    for (int k = 0; k < 3; ++k) pass(true), pass(false);
    return image;
}

// The alpha of `mask` filled with `brush`.
QImage Tint(const QImage& mask, const QBrush& brush) {
    QImage out = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    // SourceIn keeps the brush only where the mask has alpha and multiplies the two: mask alpha
    // 128 under a brush of alpha 120 gives about 60. The mask's own colour is lost.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), brush);
    return out;
}

QImage PathMask(QSize size, const QPainterPath& path) {
    QImage mask = Canvas(size);
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(path, Qt::white);
    return mask;
}

void Save(const QImage& image, const QString& path) {
    // The choice depends on the format, not on the pixels: a fully opaque picture in an ARGB
    // format is still written with alpha unless it went through Opaque first.
    if (!image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32)
             .save(path, "PNG"))
        throw std::runtime_error("cannot write " + path.toStdString());
}

QImage Opaque(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

// `c` must not exceed half of the shorter side, or the cut corners pass each other and the outline
// crosses itself.
QPainterPath Chamfered(const QRectF& r, qreal c) {
    QPainterPath path;
    path.moveTo(r.left() + c, r.top());
    path.lineTo(r.right() - c, r.top());
    path.lineTo(r.right(), r.top() + c);
    path.lineTo(r.right(), r.bottom() - c);
    path.lineTo(r.right() - c, r.bottom());
    path.lineTo(r.left() + c, r.bottom());
    path.lineTo(r.left(), r.bottom() - c);
    path.lineTo(r.left(), r.top() + c);
    path.closeSubpath();
    return path;
}

QPainterPath TextPath(const QString& text, const QFont& font, QPointF centre) {
    QPainterPath path;
    path.addText(0, 0, font, text);
    // The box encloses the glyph outlines, not the line height or the advance, so the visible
    // letters are centred and trailing letter spacing doesn't shift them.
    const QRectF box = path.boundingRect();
    return path.translated(centre - box.center());
}

QFont Font(const QString& family, qreal pixelSize, qreal spacing) {
    QFont font(family);
    // Qt takes whole pixel sizes only, so 17.6 becomes 18.
    font.setPixelSize(static_cast<int>(std::lround(pixelSize)));
    font.setHintingPreference(QFont::PreferNoHinting);
    if (spacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

QLinearGradient Vertical(qreal top, qreal bottom, std::initializer_list<std::pair<qreal, QColor>> stops) {
    // Both ends share x = 0, so the colour depends on y alone. Stop 0 lies at `top` and stop 1 at
    // `bottom`.
    QLinearGradient g(0, top, 0, bottom);
    for (const auto& [at, colour] : stops) g.setColorAt(at, colour);
    return g;
}

// Polished gold, light from above.
QLinearGradient Gold(qreal top, qreal bottom, qreal brightness) {
    // The cap matters once brightness exceeds 1: at 1.15 the first stop's 250 would reach 287 and
    // is held at 255.
    auto c = [brightness](int r, int g, int b) {
        return QColor(std::min(255, int(r * brightness)), std::min(255, int(g * brightness)),
                      std::min(255, int(b * brightness)));
    };
    return Vertical(top, bottom,
                    {{0.0, c(250, 232, 170)},
                     {0.38, c(214, 170, 86)},
                     {0.52, c(150, 104, 40)},
                     {0.7, c(205, 158, 74)},
                     {1.0, c(110, 74, 28)}});
}

QImage SvgGlyph(const QString& file, QSize size) {
    QSvgRenderer svg(file);
    // Checked before rendering, since an unreadable file would otherwise yield just an empty mask.
    if (!svg.isValid()) throw std::runtime_error("cannot read " + file.toStdString());
    QImage mask = Canvas(size);
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing is fitted to the whole rectangle, so a size with other proportions than the
    // file's stretches it.
    svg.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    return mask;
}

}  // namespace skinrender
