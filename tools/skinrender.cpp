// skinrender: draws the launcher's skin pictures.
//
//   skinrender --icons DIR --latin-font TTF --latin-bold-font TTF --arabic-font TTF --out DIR
//
// Everything is drawn here with QPainter (the scene, stone, metal and text)
// or rendered from the SVG glyphs in resources/skin/icons; nothing is read
// from anywhere else. Output:
//   OUT/pack/background.png                 image -1 of the pack (980 x 600, soft alpha edge)
//   OUT/pack/<Btn>_<dis|up|over>_<en|ar>.png the two large buttons (StartBtn_up_* is a
//                                           45-frame XOR-chained strip, 182 x 2340)
//   OUT/form/<Control>_<up|over|down|dis>.png the form's small buttons
//   OUT/form/<bar>_<background|bar|peak>.png  the form's two progress bars
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace {

constexpr int kWindowWidth = 980;
constexpr int kWindowHeight = 600;
constexpr int kStartFrames = 45;

// ---------------------------------------------------------------------------
// Settings from the command line.

struct Options {
    QString icons;
    QString latinFont;
    QString latinBoldFont;
    QString arabicFont;
    QString out;
};

struct Families {
    QString latin;
    QString latinBold;
    QString arabic;
};
Families gFamilies;

// ---------------------------------------------------------------------------
// Noise.

std::uint32_t Hash(int x, int y, int seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

float Lattice(int x, int y, int seed) { return static_cast<float>(Hash(x, y, seed) & 0xFFFFFF) / 16777216.0f; }

float ValueNoise(float x, float y, int seed) {
    const int xi = static_cast<int>(std::floor(x));
    const int yi = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(xi);
    const float fy = y - static_cast<float>(yi);
    const float sx = fx * fx * (3 - 2 * fx);
    const float sy = fy * fy * (3 - 2 * fy);
    const float a = Lattice(xi, yi, seed), b = Lattice(xi + 1, yi, seed);
    const float c = Lattice(xi, yi + 1, seed), d = Lattice(xi + 1, yi + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

float Fbm(float x, float y, int octaves, int seed) {
    float sum = 0, amplitude = 0.5f, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * ValueNoise(x, y, seed + i * 101);
        norm += amplitude;
        x *= 2.03f, y *= 2.03f, amplitude *= 0.5f;
    }
    return sum / norm;
}

float Smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// ---------------------------------------------------------------------------
// Image helpers. Drawing happens in premultiplied ARGB.

QImage Canvas(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Three box passes per axis approximate a Gaussian; premultiplied channels
// blur correctly together with their alpha.
QImage Blur(const QImage& source, int radius) {
    if (radius <= 0) return source;
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    std::vector<int> line(static_cast<std::size_t>(std::max(w, h)) * 4);
    auto pass = [&](bool horizontal) {
        const int count = horizontal ? h : w;
        const int length = horizontal ? w : h;
        for (int n = 0; n < count; ++n) {
            auto pixel = [&](int i) -> QRgb& {
                return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(n))[i]
                                  : reinterpret_cast<QRgb*>(image.scanLine(i))[n];
            };
            for (int i = 0; i < length; ++i) {
                const QRgb p = pixel(i);
                line[i * 4 + 0] = qAlpha(p), line[i * 4 + 1] = qRed(p);
                line[i * 4 + 2] = qGreen(p), line[i * 4 + 3] = qBlue(p);
            }
            int sum[4] = {0, 0, 0, 0};
            const int window = 2 * radius + 1;
            auto at = [&](int i, int c) { return i < 0 || i >= length ? 0 : line[i * 4 + c]; };
            for (int i = -radius; i <= radius; ++i)
                for (int c = 0; c < 4; ++c) sum[c] += at(i, c);
            for (int i = 0; i < length; ++i) {
                pixel(i) = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
                for (int c = 0; c < 4; ++c) sum[c] += at(i + radius + 1, c) - at(i - radius, c);
            }
        }
    };
    for (int k = 0; k < 3; ++k) pass(true), pass(false);
    return image;
}

// The alpha of `mask` filled with `brush`.
QImage Tint(const QImage& mask, const QBrush& brush) {
    QImage out = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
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
    if (!image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32)
             .save(path, "PNG"))
        throw std::runtime_error("cannot write " + path.toStdString());
}

QImage Opaque(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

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
    const QRectF box = path.boundingRect();
    return path.translated(centre - box.center());
}

QFont Font(const QString& family, qreal pixelSize, qreal spacing = 0) {
    QFont font(family);
    font.setPixelSize(static_cast<int>(std::lround(pixelSize)));
    font.setHintingPreference(QFont::PreferNoHinting);
    if (spacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

QLinearGradient Vertical(qreal top, qreal bottom, std::initializer_list<std::pair<qreal, QColor>> stops) {
    QLinearGradient g(0, top, 0, bottom);
    for (const auto& [at, colour] : stops) g.setColorAt(at, colour);
    return g;
}

// Polished gold, light from above.
QLinearGradient Gold(qreal top, qreal bottom, qreal brightness = 1.0) {
    auto c = [brightness](int r, int g, int b) {
        return QColor(std::min(255, int(r * brightness)), std::min(255, int(g * brightness)),
                      std::min(255, int(b * brightness)));
    };
    return Vertical(top, bottom,
                    {{0.0, c(250, 232, 170)}, {0.38, c(214, 170, 86)}, {0.52, c(150, 104, 40)},
                     {0.7, c(205, 158, 74)}, {1.0, c(110, 74, 28)}});
}

QImage SvgGlyph(const QString& file, QSize size) {
    QSvgRenderer svg(file);
    if (!svg.isValid()) throw std::runtime_error("cannot read " + file.toStdString());
    QImage mask = Canvas(size);
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    return mask;
}

// ---------------------------------------------------------------------------
// Stone and metal surfaces.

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
void GildEdge(QPainter& p, const QPainterPath& path, qreal width, qreal top, qreal bottom, qreal brightness = 1.0) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.strokePath(path, QPen(QColor(0, 0, 0, 200), width + 2.0));
    p.strokePath(path, QPen(QBrush(Gold(top, bottom, brightness)), width));
    p.restore();
}

// A thin gold rule that fades out toward both ends.
void FadingRule(QPainter& p, QPointF from, QPointF to, QColor colour, qreal width = 1.0) {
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

// ---------------------------------------------------------------------------
// The scene behind the window's content: a moonlit range with a castle.

QImage Scene(QSize size) {
    const int w = size.width(), h = size.height();
    QImage scene(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&scene);
    p.setRenderHint(QPainter::Antialiasing);

    // Sky.
    p.fillRect(scene.rect(), Vertical(0, h,
                                      {{0.0, QColor(7, 9, 20)},
                                       {0.4, QColor(19, 16, 38)},
                                       {0.66, QColor(52, 24, 36)},
                                       {0.82, QColor(104, 40, 22)},
                                       {1.0, QColor(60, 20, 12)}}));
    QRadialGradient horizon(QPointF(w * 0.7, h * 0.92), w * 0.55);
    horizon.setColorAt(0, QColor(255, 120, 40, 110));
    horizon.setColorAt(1, QColor(255, 120, 40, 0));
    p.fillRect(scene.rect(), horizon);

    // Stars.
    QRandomGenerator random(1337);
    for (int i = 0; i < 420; ++i) {
        const qreal x = random.bounded(w * 1.0), y = std::pow(random.bounded(1.0), 1.6) * h * 0.62;
        const int a = 40 + random.bounded(180);
        const qreal r = random.bounded(100) < 8 ? 1.1 : 0.55;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 225, 255, a));
        p.drawEllipse(QPointF(x, y), r, r);
        if (r > 1 && a > 150) {
            p.setPen(QPen(QColor(230, 225, 255, a / 3), 0.6));
            p.drawLine(QPointF(x - 3, y), QPointF(x + 3, y));
            p.drawLine(QPointF(x, y - 3), QPointF(x, y + 3));
        }
    }

    // Moon with its halo.
    const QPointF moon(w * 0.915, h * 0.2);
    const qreal moonR = 34;
    QRadialGradient halo(moon, 190);
    halo.setColorAt(0, QColor(255, 226, 180, 90));
    halo.setColorAt(0.3, QColor(255, 200, 150, 30));
    halo.setColorAt(1, QColor(255, 200, 150, 0));
    p.fillRect(scene.rect(), halo);
    {
        QImage disc = Canvas(QSize(int(moonR * 2 + 2), int(moonR * 2 + 2)));
        for (int y = 0; y < disc.height(); ++y)
            for (int x = 0; x < disc.width(); ++x) {
                const qreal dx = x - moonR, dy = y - moonR;
                const qreal d = std::sqrt(dx * dx + dy * dy);
                if (d > moonR + 0.5) continue;
                const float m = Fbm(x / 9.0f, y / 9.0f, 4, 77);
                const qreal shade = 0.78 + 0.3 * m - 0.18 * (d / moonR) * (d / moonR);
                const int a = int(255 * std::clamp(moonR + 0.5 - d, 0.0, 1.0));
                QColor c(int(std::min(255.0, 250 * shade)), int(std::min(255.0, 236 * shade)),
                         int(std::min(255.0, 205 * shade)), a);
                reinterpret_cast<QRgb*>(disc.scanLine(y))[x] = qPremultiply(c.rgba());
            }
        p.drawImage(moon - QPointF(moonR, moonR), disc);
    }

    // Clouds lit by the moon, thicker toward the horizon.
    {
        QImage clouds(size, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(clouds.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const float n = Fbm(x / 210.0f, y / 34.0f, 5, 9);
                const float band = Smoothstep(0.15f, 0.55f, float(y) / h) * (1 - Smoothstep(0.7f, 0.95f, float(y) / h));
                const float a = Smoothstep(0.5f, 0.78f, n) * (0.25f + 0.55f * band);
                const float lit = std::clamp(1.0f - float(std::hypot(x - moon.x(), y - moon.y()) / 420.0), 0.0f, 1.0f);
                const QColor c(int(55 + 110 * lit), int(45 + 80 * lit), int(70 + 55 * lit), int(255 * a * 0.6f));
                row[x] = qPremultiply(c.rgba());
            }
        }
        p.drawImage(0, 0, clouds);
    }

    // Mountain ranges, far to near, each hazier than the one in front. Slopes
    // that face the moon (on the right) catch its light near the ridge.
    struct Range {
        float base, amplitude, scale;
        int seed;
        QColor top, bottom, light;
    };
    auto ridge = [](const Range& r, float x) {
        const float n = Fbm(x / r.scale, 0.5f, 5, r.seed);
        const float sharp = 1.0f - std::abs(2 * Fbm(x / (r.scale * 0.7f), 3.5f, 4, r.seed + 3) - 1);
        return r.base - r.amplitude * (0.55f * n + 0.6f * sharp * sharp) + r.amplitude * 0.3f;
    };
    auto paintRange = [&](const Range& r) {
        QImage layer = Canvas(size);
        const float topY = r.base - r.amplitude;
        for (int x = 0; x < w; ++x) {
            const float top = ridge(r, float(x));
            const float slope = (ridge(r, float(x) + 7) - ridge(r, float(x) - 7)) / 3.5f;
            const float facing = Smoothstep(0.0f, 1.6f, slope) * 0.7f;
            for (int y = std::max(0, int(top)); y < h; ++y) {
                const float coverage = std::clamp(float(y) + 1.0f - top, 0.0f, 1.0f);
                const float depth = float(y) - top;
                const float t = std::clamp((float(y) - topY) / (float(h) - topY), 0.0f, 1.0f);
                const float strata = (Fbm(x / 26.0f + y / 40.0f, y / 9.0f, 3, r.seed + 9) - 0.5f) * 0.3f;
                const float lit = facing * std::exp(-depth / 16.0f) + 0.6f * std::exp(-depth / 2.0f);
                auto channel = [&](int a, int b, int l) {
                    const float v = (a + (b - a) * t) * (1.0f + strata) + l * lit;
                    return std::clamp(int(v), 0, 255);
                };
                const QColor c(channel(r.top.red(), r.bottom.red(), r.light.red()),
                               channel(r.top.green(), r.bottom.green(), r.light.green()),
                               channel(r.top.blue(), r.bottom.blue(), r.light.blue()), int(255 * coverage));
                reinterpret_cast<QRgb*>(layer.scanLine(y))[x] = qPremultiply(c.rgba());
            }
        }
        p.drawImage(0, 0, layer);
    };
    paintRange({h * 0.56f, h * 0.34f, 230, 5, QColor(44, 34, 60), QColor(74, 38, 40), QColor(64, 52, 70)});
    // Haze between the ranges.
    p.fillRect(scene.rect(), Vertical(0, h, {{0.4, QColor(90, 50, 60, 0)}, {0.8, QColor(140, 60, 40, 70)}, {1, QColor(90, 40, 30, 40)}}));
    paintRange({h * 0.7f, h * 0.24f, 170, 8, QColor(22, 16, 28), QColor(36, 18, 20), QColor(46, 36, 48)});

    // A castle on a crag of the near range.
    {
        const qreal cx = w * 0.505, ground = h * 0.66;
        // A jagged rock: a steep left face, a plateau, a long right slope.
        QPainterPath crag;
        crag.moveTo(cx - 190, h);
        for (int i = 0; i <= 40; ++i) {
            const qreal t = i / 40.0;
            const qreal x = cx - 190 + t * 146;
            const qreal y = h - (h - ground) * std::pow(t, 0.35) + (Fbm(float(x) / 7.0f, 1.5f, 3, 90) - 0.5f) * 26 * (1 - t);
            crag.lineTo(x, y);
        }
        crag.lineTo(cx + 56, ground - 1);
        for (int i = 0; i <= 50; ++i) {
            const qreal t = i / 50.0;
            const qreal x = cx + 56 + t * 200;
            const qreal y = ground + (h - ground) * std::pow(t, 0.8) + (Fbm(float(x) / 6.0f, 2.5f, 3, 91) - 0.5f) * 22 * std::sin(t * M_PI);
            crag.lineTo(x, y);
        }
        crag.lineTo(cx + 256, h);
        crag.closeSubpath();
        QPainterPath keep;
        auto tower = [&](qreal x, qreal width, qreal height, qreal roof) {
            keep.addRect(QRectF(x - width / 2, ground - height, width, height + 2));
            QPainterPath spire;
            spire.moveTo(x - width / 2 - 2, ground - height);
            spire.lineTo(x, ground - height - roof);
            spire.lineTo(x + width / 2 + 2, ground - height);
            spire.closeSubpath();
            keep.addPath(spire);
        };
        keep.addRect(QRectF(cx - 42, ground - 34, 92, 36));
        for (int i = 0; i < 9; ++i) keep.addRect(QRectF(cx - 42 + i * 10.5, ground - 39, 5.5, 6));
        tower(cx - 38, 13, 58, 20);
        tower(cx - 12, 16, 86, 30);
        tower(cx + 14, 11, 66, 22);
        tower(cx + 44, 12, 48, 16);
        keep.setFillRule(Qt::WindingFill);
        const QPainterPath castle = crag.united(keep.simplified());
        p.fillPath(castle, QColor(12, 9, 16));
        p.strokePath(castle, QPen(QColor(255, 170, 110, 26), 1));
        // Lit windows.
        for (const QPointF at : {QPointF(cx - 12, ground - 70), QPointF(cx - 12, ground - 55), QPointF(cx - 38, ground - 40),
                                 QPointF(cx + 14, ground - 50), QPointF(cx + 44, ground - 33), QPointF(cx + 2, ground - 20),
                                 QPointF(cx - 26, ground - 18), QPointF(cx + 30, ground - 16)}) {
            QRadialGradient glow(at, 7);
            glow.setColorAt(0, QColor(255, 170, 70, 120));
            glow.setColorAt(1, QColor(255, 140, 50, 0));
            p.fillRect(QRectF(at - QPointF(7, 7), QSizeF(14, 14)), glow);
            p.fillRect(QRectF(at - QPointF(1, 1.6), QSizeF(2, 3.2)), QColor(255, 196, 110));
        }
    }

    // The near range, almost black, in front of everything.
    {
        const Range nearRange{h * 0.86f, h * 0.12f, 120, 21, QColor(10, 8, 14), QColor(6, 5, 8)};
        QPainterPath hills;
        hills.moveTo(0, h);
        for (int x = 0; x <= w; x += 2) hills.lineTo(x, ridge(nearRange, float(x)));
        hills.lineTo(w, h);
        hills.closeSubpath();
        p.fillPath(hills, Vertical(nearRange.base - nearRange.amplitude, h, {{0, nearRange.top}, {1, nearRange.bottom}}));
    }

    // Ground mist.
    {
        QImage mist(size, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(mist.scanLine(y));
            const float low = Smoothstep(0.62f, 1.0f, float(y) / h);
            for (int x = 0; x < w; ++x) {
                const float n = Fbm(x / 140.0f, y / 22.0f, 4, 61);
                const float a = low * Smoothstep(0.35f, 0.8f, n) * 0.55f;
                row[x] = qPremultiply(QColor(150, 90, 80, int(255 * a)).rgba());
            }
        }
        p.drawImage(0, 0, mist);
    }

    // Embers rising from the valley.
    {
        QImage sparks = Canvas(size);
        QPainter s(&sparks);
        s.setRenderHint(QPainter::Antialiasing);
        s.setPen(Qt::NoPen);
        QRandomGenerator r(7);
        for (int i = 0; i < 110; ++i) {
            const qreal x = r.bounded(w * 1.0);
            const qreal y = h * (0.45 + 0.55 * std::sqrt(r.bounded(1.0)));
            const qreal size = 0.5 + r.bounded(1.4);
            s.setBrush(QColor(255, 150 + r.bounded(90), 60, 140 + r.bounded(115)));
            s.drawEllipse(QPointF(x, y), size, size);
        }
        s.end();
        p.drawImage(0, 0, Blur(sparks, 3));
        p.drawImage(0, 0, Blur(sparks, 1));
        p.drawImage(0, 0, sparks);
    }

    // Vignette.
    QRadialGradient vignette(QPointF(w * 0.62, h * 0.45), w * 0.62);
    vignette.setColorAt(0.55, QColor(0, 0, 0, 0));
    vignette.setColorAt(1, QColor(0, 0, 0, 170));
    p.fillRect(scene.rect(), vignette);
    return scene;
}

// Large gilded lettering with glow and shadow.
void Lettering(QPainter& p, const QPainterPath& text, qreal top, qreal bottom, QSize canvas, int glowRadius,
               QColor glowColour) {
    const QImage mask = PathMask(canvas, text);
    p.drawImage(QPointF(0, 4), Tint(Blur(mask, 5), QColor(0, 0, 0, 230)));
    if (glowRadius > 0) p.drawImage(QPointF(0, 0), Tint(Blur(mask, glowRadius), glowColour));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(text, Vertical(top, bottom,
                              {{0.0, QColor(255, 246, 214)},
                               {0.42, QColor(240, 196, 110)},
                               {0.5, QColor(168, 112, 40)},
                               {0.62, QColor(222, 168, 80)},
                               {1.0, QColor(120, 76, 26)}}));
    p.strokePath(text, QPen(QColor(46, 26, 6, 230), 1.3));
    p.setClipPath(text);
    p.strokePath(text.translated(0, 1.4), QPen(QColor(255, 248, 220, 120), 1.0));
    p.restore();
}

QImage Sigil(const Options& options, int size) {
    return SvgGlyph(options.icons + "/sigil.svg", QSize(size, size));
}

// ---------------------------------------------------------------------------
// The window background (pack image -1).

// The window's shape: a rounded body with a crest rising from the middle of
// its top edge; `inset` gives the same shape drawn further inside.
QPainterPath WindowOutline(const QRectF& body, qreal inset) {
    const QRectF r = body.adjusted(inset, inset, -inset, -inset);
    const qreal radius = 16 - inset * 0.8;
    const qreal top = r.top(), crestTop = 11 + inset;
    const qreal mid = r.center().x();
    QPainterPath path;
    path.moveTo(r.left() + radius, top);
    path.lineTo(mid - 102 + inset * 0.5, top);
    path.cubicTo(mid - 72, top, mid - 66, crestTop + 1, mid - 38 + inset * 0.3, crestTop);
    path.lineTo(mid + 38 - inset * 0.3, crestTop);
    path.cubicTo(mid + 66, crestTop + 1, mid + 72, top, mid + 102 - inset * 0.5, top);
    path.lineTo(r.right() - radius, top);
    path.arcTo(QRectF(r.right() - 2 * radius, top, 2 * radius, 2 * radius), 90, -90);
    path.lineTo(r.right(), r.bottom() - radius);
    path.arcTo(QRectF(r.right() - 2 * radius, r.bottom() - 2 * radius, 2 * radius, 2 * radius), 0, -90);
    path.lineTo(r.left() + radius, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * radius, 2 * radius, 2 * radius), 270, -90);
    path.lineTo(r.left(), top + radius);
    path.arcTo(QRectF(r.left(), top, 2 * radius, 2 * radius), 180, -90);
    path.closeSubpath();
    return path;
}

QImage Background(const Options& options) {
    const QSize size(kWindowWidth, kWindowHeight);
    const QRectF body(22.5, 34.5, 935, 531);
    const QPainterPath outline = WindowOutline(body, 0);

    QImage image = Canvas(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // Soft shadow and a faint ember glow around the shape: the window's edge.
    const QImage shapeMask = PathMask(size, outline);
    p.drawImage(QPointF(0, 5), Tint(Blur(shapeMask, 9), QColor(0, 0, 0, 215)));
    p.drawImage(QPointF(0, 0), Tint(Blur(shapeMask, 5), QColor(255, 120, 40, 70)));

    // Stone body.
    PaintStone(p, size, outline, QColor(12, 13, 17), QColor(40, 40, 46), 3);
    p.save();
    p.setClipPath(outline);
    // Light falls from above: top lighter, bottom darker.
    p.fillRect(image.rect(), Vertical(30, 570, {{0, QColor(255, 230, 190, 18)}, {0.5, QColor(0, 0, 0, 0)}, {1, QColor(0, 0, 0, 90)}}));
    p.restore();

    // Top bar.
    const QRectF topBar(body.left() + 8, 44, body.width() - 16, 40);
    p.fillPath(Chamfered(topBar, 6), Vertical(topBar.top(), topBar.bottom(), {{0, QColor(24, 24, 30, 235)}, {1, QColor(10, 10, 14, 235)}}));
    FadingRule(p, QPointF(topBar.left(), topBar.bottom() + 0.5), QPointF(topBar.right(), topBar.bottom() + 0.5), QColor(214, 170, 90, 200), 1.2);
    FadingRule(p, QPointF(topBar.left(), topBar.top() + 0.5), QPointF(topBar.right(), topBar.top() + 0.5), QColor(214, 170, 90, 80), 1.0);
    // Link buttons sit in a row on the left, window buttons in a plate on the right.
    for (const qreal x : {102.0, 154.5, 193.5}) Diamond(p, QPointF(x, 65), 2.2, QColor(190, 150, 80, 150));
    Socket(p, QRectF(857.5, 50.5, 66, 29), 5);
    Diamond(p, QPointF(890, 65), 1.8, QColor(190, 150, 80, 140));

    // Scene, framed.
    const QRectF sceneRect(40, 90, 900, 354);
    {
        const QImage scene = Scene(sceneRect.size().toSize());
        p.save();
        QPainterPath clip = Chamfered(sceneRect, 8);
        p.setClipPath(clip);
        p.drawImage(sceneRect.topLeft(), scene);
        // Inner shadow at the frame.
        QImage inner = Canvas(size);
        {
            QPainter q(&inner);
            q.setRenderHint(QPainter::Antialiasing);
            q.fillRect(inner.rect(), Qt::black);
            q.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            q.fillPath(clip, Qt::black);
        }
        p.drawImage(0, 0, Tint(Blur(inner, 6), QColor(0, 0, 0, 200)));
        p.restore();
        GildEdge(p, Chamfered(sceneRect, 8), 1.6, sceneRect.top(), sceneRect.bottom());
    }

    // Title over the scene.
    {
        const QFont titleFont = Font(gFamilies.latinBold, 96, 16);
        const QPainterPath title = TextPath("VORN", titleFont, QPointF(676, 196));
        const QRectF box = title.boundingRect();
        Lettering(p, title, box.top(), box.bottom(), size, 16, QColor(255, 110, 30, 120));
        const QFont subFont = Font(gFamilies.latin, 15, 6);
        const QPainterPath sub = TextPath("THE EMBER THRONE", subFont, QPointF(676, 270));
        p.drawImage(QPointF(0, 2), Tint(Blur(PathMask(size, sub), 2), QColor(0, 0, 0, 230)));
        p.fillPath(sub, QColor(226, 196, 140));
        const QRectF sb = sub.boundingRect();
        FadingRule(p, QPointF(sb.left() - 120, sb.center().y()), QPointF(sb.left() - 14, sb.center().y()), QColor(226, 190, 120, 230));
        FadingRule(p, QPointF(sb.right() + 14, sb.center().y()), QPointF(sb.right() + 120, sb.center().y()), QColor(226, 190, 120, 230));
        Diamond(p, QPointF(sb.left() - 10, sb.center().y()), 3, QColor(226, 190, 120));
        Diamond(p, QPointF(sb.right() + 10, sb.center().y()), 3, QColor(226, 190, 120));
    }

    // News panel: the page is shown at 60,98 (310 x 330) inside this frame.
    {
        const QRectF panel(60, 98, 310, 330);
        const QRectF frame = panel.adjusted(-5, -5, 5, 5);
        p.drawImage(QPointF(0, 4), Tint(Blur(PathMask(size, Chamfered(frame, 6)), 8), QColor(0, 0, 0, 200)));
        p.fillPath(Chamfered(frame, 6), QColor(9, 9, 13, 245));
        p.fillRect(panel, Vertical(panel.top(), panel.bottom(), {{0, QColor(24, 22, 26)}, {1, QColor(14, 13, 17)}}));
        // A faint sigil watermark while the page loads.
        const QImage mark = Sigil(options, 150);
        p.drawImage(QPointF(panel.center().x() - 75, panel.center().y() - 90), Tint(mark, QColor(190, 150, 80, 28)));
        const QPainterPath news = TextPath("CHRONICLES", Font(gFamilies.latin, 13, 5), QPointF(panel.center().x(), panel.center().y() + 78));
        p.fillPath(news, QColor(190, 150, 80, 60));
        GildEdge(p, Chamfered(frame, 6), 1.5, frame.top(), frame.bottom());
        p.strokePath(Chamfered(panel.adjusted(-1, -1, 1, 1), 2), QPen(QColor(0, 0, 0, 230), 1));
        for (const QPointF corner : {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()})
            Diamond(p, corner, 4.5, QBrush(Gold(corner.y() - 5, corner.y() + 5)));
    }

    // Bottom panel: the two large buttons and the progress trough between them.
    {
        const QRectF panel(body.left() + 8, 450, body.width() - 16, 78);
        p.fillPath(Chamfered(panel, 8), Vertical(panel.top(), panel.bottom(), {{0, QColor(20, 20, 25, 240)}, {1, QColor(9, 9, 12, 240)}}));
        GildEdge(p, Chamfered(panel, 8), 1.2, panel.top(), panel.bottom(), 0.9);
        Socket(p, QRectF(64.5, 457.5, 162, 62), 11);    // Full check at 69,462 (152 x 52)
        Socket(p, QRectF(724.5, 457.5, 192, 62), 11);   // Start at 729,462 (182 x 52)
        // The total bar at 236,477 (478 x 22). The small transfer and speed
        // texts sit in the row just above it (465 to 477): the socket shows
        // no rim there, so that their letters stand on dark stone.
        p.save();
        p.setClipRect(QRectF(0, 477, kWindowWidth, kWindowHeight - 477));
        Socket(p, QRectF(233.5, 475.5, 483, 25.5), 3);
        p.restore();
        // The status texts: a faint rule under the upper line.
        FadingRule(p, QPointF(236, 517.5), QPointF(714, 517.5), QColor(214, 170, 90, 90));
    }

    // Footer filigree.
    {
        const qreal y = 547.5;
        FadingRule(p, QPointF(300, y), QPointF(470, y), QColor(214, 170, 90, 150));
        FadingRule(p, QPointF(510, y), QPointF(680, y), QColor(214, 170, 90, 150));
        Diamond(p, QPointF(490, y), 5, QBrush(Gold(y - 5, y + 5)));
        Diamond(p, QPointF(490, y), 2, QColor(60, 20, 6));
        Diamond(p, QPointF(476, y), 2, QColor(214, 170, 90, 180));
        Diamond(p, QPointF(504, y), 2, QColor(214, 170, 90, 180));
    }

    // Crest with the sigil.
    {
        const int sigilSize = 54;
        const QImage mark = Sigil(options, sigilSize);
        const QPointF at(490 - sigilSize / 2.0, 40 - sigilSize / 2.0 + 4);
        // A dark stone lozenge behind the sigil hides the rules beneath it.
        QPainterPath lozenge;
        const QPointF c = at + QPointF(sigilSize / 2.0, sigilSize / 2.0);
        const qreal r = sigilSize / 2.0 - 1.5;
        lozenge.moveTo(c.x(), c.y() - r);
        lozenge.lineTo(c.x() + r, c.y());
        lozenge.lineTo(c.x(), c.y() + r);
        lozenge.lineTo(c.x() - r, c.y());
        lozenge.closeSubpath();
        p.fillPath(lozenge, Vertical(c.y() - r, c.y() + r, {{0, QColor(34, 30, 30)}, {1, QColor(10, 9, 11)}}));
        QImage gilded = Tint(mark, QBrush(Gold(0, sigilSize)));
        p.drawImage(at + QPointF(0, 2), Tint(Blur(mark, 2), QColor(0, 0, 0, 240)));
        p.drawImage(at, Tint(Blur(mark, 5), QColor(255, 120, 40, 110)));
        p.drawImage(at, gilded);
    }

    // The outer edge: dark line, gold line, dark inner line.
    {
        const QPainterPath inner = WindowOutline(body, 4);
        p.strokePath(outline, QPen(QColor(0, 0, 0, 230), 2));
        p.strokePath(outline, QPen(QBrush(Gold(8, 570, 0.95)), 1.2));
        p.strokePath(inner, QPen(QColor(214, 170, 90, 70), 1));
        for (const QPointF corner : {QPointF(body.left() + 8, body.top() + 8), QPointF(body.right() - 8, body.top() + 8),
                                     QPointF(body.left() + 8, body.bottom() - 8), QPointF(body.right() - 8, body.bottom() - 8)})
            Diamond(p, corner, 3.5, QBrush(Gold(corner.y() - 4, corner.y() + 4)));
    }
    p.end();
    return image;
}

// ---------------------------------------------------------------------------
// The two large buttons.

enum class Look { Disabled, Normal, Hover };

struct ButtonStyle {
    bool primary;  // Start: ember red; Full check: dark steel
};

// One picture of a large button. `sweep` in [0, 1] places a light band
// across the plate (negative: none); `pulse` in [0, 1] brightens the core.
QImage LargeButton(QSize size, const QString& caption, bool arabic, Look look, ButtonStyle style, qreal sweep,
                   qreal pulse) {
    QImage image = Canvas(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(3.5, 3.5, -3.5, -3.5);
    const QPainterPath plate = Chamfered(outer, 10);
    const QPainterPath core = Chamfered(outer.adjusted(2.5, 2.5, -2.5, -2.5), 8.5);
    const QImage plateMask = PathMask(size, plate);

    // Shadow and, on hover, an ember glow around the plate.
    p.drawImage(QPointF(0, 1.5), Tint(Blur(plateMask, 2), QColor(0, 0, 0, 190)));
    if (look == Look::Hover) {
        const QColor glow = style.primary ? QColor(255, 130, 40, 255) : QColor(255, 190, 110, 235);
        p.drawImage(QPointF(0, 0), Tint(Blur(plateMask, 3), glow));
    }

    // Rim.
    const qreal rimLight = look == Look::Hover ? 1.15 : 1.0;
    if (look == Look::Disabled)
        p.fillPath(plate, Vertical(outer.top(), outer.bottom(),
                                   {{0, QColor(122, 116, 104)}, {0.5, QColor(72, 68, 60)}, {1, QColor(40, 38, 34)}}));
    else
        p.fillPath(plate, QBrush(Gold(outer.top(), outer.bottom(), rimLight)));

    // Core.
    QLinearGradient fill(0, outer.top(), 0, outer.bottom());
    QColor glowColour;
    if (look == Look::Disabled) {
        fill.setColorAt(0, QColor(52, 51, 52));
        fill.setColorAt(0.55, QColor(32, 31, 33));
        fill.setColorAt(1, QColor(22, 21, 23));
        glowColour = QColor(120, 120, 120, 30);
    } else if (style.primary) {
        const qreal k = look == Look::Hover ? 1.22 : 1.0;
        auto c = [k](int r, int g, int b) { return QColor(std::min(255, int(r * k)), std::min(255, int(g * k)), std::min(255, int(b * k))); };
        fill.setColorAt(0, c(150, 40, 18));
        fill.setColorAt(0.5, c(98, 18, 8));
        fill.setColorAt(1, c(48, 8, 4));
        glowColour = QColor(255, 170, 80, int(90 + 70 * pulse + (look == Look::Hover ? 50 : 0)));
    } else {
        const qreal k = look == Look::Hover ? 1.25 : 1.0;
        auto c = [k](int r, int g, int b) { return QColor(std::min(255, int(r * k)), std::min(255, int(g * k)), std::min(255, int(b * k))); };
        fill.setColorAt(0, c(62, 70, 84));
        fill.setColorAt(0.5, c(32, 37, 46));
        fill.setColorAt(1, c(17, 20, 26));
        glowColour = QColor(170, 200, 230, look == Look::Hover ? 90 : 55);
    }
    p.fillPath(core, fill);
    p.save();
    p.setClipPath(core);
    QRadialGradient top(QPointF(size.width() / 2.0, outer.top() - 6), size.width() * 0.55);
    top.setColorAt(0, glowColour);
    top.setColorAt(1, QColor(glowColour.red(), glowColour.green(), glowColour.blue(), 0));
    p.fillRect(image.rect(), top);
    // Fine grain on the core.
    for (int y = int(outer.top()); y < int(outer.bottom()); ++y)
        for (int x = int(outer.left()); x < int(outer.right()); ++x) {
            const float n = Lattice(x, y, style.primary ? 5 : 6);
            if (n > 0.9f) p.fillRect(QRectF(x, y, 1, 1), QColor(255, 255, 255, 5));
            else if (n < 0.1f) p.fillRect(QRectF(x, y, 1, 1), QColor(0, 0, 0, 12));
        }
    p.restore();
    p.strokePath(core, QPen(QColor(0, 0, 0, 170), 1));
    p.strokePath(Chamfered(outer.adjusted(3.5, 3.5, -3.5, -3.5), 7.5).translated(0, 0.2),
                 QPen(QColor(255, 235, 200, look == Look::Disabled ? 14 : 40), 0.8));

    // End ornaments.
    const QColor ornament = look == Look::Disabled ? QColor(120, 114, 100) : QColor(236, 196, 120);
    Diamond(p, QPointF(outer.left() + 10, size.height() / 2.0), 2.6, ornament);
    Diamond(p, QPointF(outer.right() - 10, size.height() / 2.0), 2.6, ornament);

    // Caption.
    const QFont font = arabic ? Font(gFamilies.arabic, 18) : Font(gFamilies.latinBold, 18, 1.6);
    const QPainterPath text = TextPath(caption, font, QPointF(size.width() / 2.0, size.height() / 2.0 + (arabic ? 0 : 0.5)));
    const QImage textMask = PathMask(size, text);
    const QRectF tb = text.boundingRect();
    p.drawImage(QPointF(0, 1.5), Tint(Blur(textMask, 1), QColor(20, 4, 0, 235)));
    if (look == Look::Hover) p.drawImage(QPointF(0, 0), Tint(Blur(textMask, 4), QColor(255, 210, 140, 170)));
    if (look == Look::Disabled)
        p.fillPath(text, Vertical(tb.top(), tb.bottom(), {{0, QColor(150, 144, 132)}, {1, QColor(96, 92, 84)}}));
    else if (look == Look::Hover)
        p.fillPath(text, Vertical(tb.top(), tb.bottom(), {{0, QColor(255, 255, 245)}, {0.5, QColor(255, 226, 160)}, {1, QColor(236, 170, 80)}}));
    else
        p.fillPath(text, Vertical(tb.top(), tb.bottom(), {{0, QColor(255, 244, 210)}, {0.5, QColor(242, 200, 116)}, {1, QColor(196, 136, 52)}}));

    // Sweeping light: drawn atop what is there, so no pixel's alpha changes.
    if (sweep >= 0) {
        const qreal span = size.width() + 120.0;
        const qreal x = -60 + sweep * span;
        QLinearGradient band(QPointF(x - 26, 0), QPointF(x + 26, 14));
        band.setColorAt(0, QColor(255, 236, 190, 0));
        band.setColorAt(0.5, QColor(255, 240, 200, 150));
        band.setColorAt(1, QColor(255, 236, 190, 0));
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        p.fillRect(image.rect(), band);
        // The caption catches more of the light.
        p.save();
        p.setClipPath(text);
        QLinearGradient shine(QPointF(x - 14, 0), QPointF(x + 14, 8));
        shine.setColorAt(0, QColor(255, 255, 255, 0));
        shine.setColorAt(0.5, QColor(255, 255, 240, 200));
        shine.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(image.rect(), shine);
        p.restore();
    }
    p.end();
    return image;
}

// Colour bytes as stored (no premultiplication), 0xAARRGGBB.
QImage Straight(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

// Packs frames into the XOR-chained strip: block 0 is frame 0; block i holds
// frame i XOR frame i-1 in its colour bytes, with opaque alpha. Every frame
// keeps frame 0's alpha when decoded, so frames are drawn with one alpha.
QImage XorStrip(const std::vector<QImage>& frames) {
    const QSize frameSize = frames.front().size();
    QImage strip(frameSize.width(), frameSize.height() * int(frames.size()), QImage::Format_ARGB32);
    std::vector<QImage> straight;
    for (const QImage& f : frames) straight.push_back(Straight(f));
    for (int i = 0; i < int(frames.size()); ++i)
        for (int y = 0; y < frameSize.height(); ++y) {
            const auto* cur = reinterpret_cast<const QRgb*>(straight[i].constScanLine(y));
            auto* out = reinterpret_cast<QRgb*>(strip.scanLine(i * frameSize.height() + y));
            if (i == 0) {
                std::copy(cur, cur + frameSize.width(), out);
                continue;
            }
            const auto* prev = reinterpret_cast<const QRgb*>(straight[i - 1].constScanLine(y));
            for (int x = 0; x < frameSize.width(); ++x) out[x] = 0xFF000000u | ((cur[x] ^ prev[x]) & 0x00FFFFFFu);
        }
    return strip;
}

// Frame i of the Start button's loop: the light crosses in the first two
// thirds, the core breathes over the whole loop.
std::vector<QImage> StartFrames(const QString& caption, bool arabic) {
    std::vector<QImage> frames;
    for (int i = 0; i < kStartFrames; ++i) {
        const qreal t = qreal(i) / kStartFrames;
        const qreal sweep = i < 30 ? i / 29.0 : -1;
        const qreal pulse = 0.5 - 0.5 * std::cos(2 * M_PI * t);
        frames.push_back(LargeButton(QSize(182, 52), caption, arabic, Look::Normal, {true}, sweep, pulse));
    }
    // One alpha for all frames: the first one's (the shapes never move).
    const QImage first = Straight(frames.front());
    for (QImage& frame : frames) {
        QImage s = Straight(frame);
        for (int y = 0; y < s.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(s.scanLine(y));
            const auto* alpha = reinterpret_cast<const QRgb*>(first.constScanLine(y));
            for (int x = 0; x < s.width(); ++x) row[x] = (row[x] & 0x00FFFFFFu) | (alpha[x] & 0xFF000000u);
        }
        frame = s;
    }
    return frames;
}

// ---------------------------------------------------------------------------
// The form's small buttons.

enum class Pose { Up, Over, Down, Dis };
const std::pair<Pose, const char*> kPoses[] = {{Pose::Up, "up"}, {Pose::Over, "over"}, {Pose::Down, "down"}, {Pose::Dis, "dis"}};

// A glyph on a nearly clear plate: the whole rectangle stays clickable (alpha
// 1 everywhere), the glyph is gilded, brighter on hover, pressed a pixel down.
QImage IconPose(const QImage& glyph, Pose pose) {
    const QSize size = glyph.size();
    QImage image = Canvas(size);
    image.fill(qRgba(0, 0, 0, 1));
    QPainter p(&image);
    const qreal h = size.height();
    switch (pose) {
    case Pose::Up:
        p.drawImage(QPointF(0, 1), Tint(glyph, QColor(0, 0, 0, 200)));
        p.drawImage(0, 0, Tint(glyph, Vertical(0, h, {{0, QColor(232, 206, 150)}, {1, QColor(168, 128, 66)}})));
        break;
    case Pose::Over:
        p.drawImage(0, 0, Tint(Blur(glyph, 2), QColor(255, 150, 50, 230)));
        p.drawImage(0, 0, Tint(glyph, Vertical(0, h, {{0, QColor(255, 252, 236)}, {1, QColor(252, 206, 120)}})));
        break;
    case Pose::Down:
        p.drawImage(QPointF(0, 1), Tint(glyph, Vertical(0, h, {{0, QColor(196, 156, 88)}, {1, QColor(120, 86, 38)}})));
        break;
    case Pose::Dis:
        p.drawImage(0, 0, Tint(glyph, QColor(96, 92, 86, 170)));
        break;
    }
    p.end();
    return image;
}

// Language flags, 19 x 12: a field in the language's colour with its mark
// in gold (a letter badge rather than a country's flag).
QImage LanguageFlag(QColor field, const QString& mark, const QString& family, qreal pixelSize) {
    QImage flag = Canvas(QSize(19, 12));
    QPainter p(&flag);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(flag.rect(), Vertical(0, 12, {{0, field.lighter(135)}, {1, field.darker(140)}}));
    const QPainterPath text = TextPath(mark, Font(family, pixelSize), QPointF(9.5, 6));
    p.fillPath(text.translated(0, 0.8), QColor(0, 0, 0, 160));
    p.fillPath(text, Vertical(0, 12, {{0, QColor(255, 240, 196)}, {1, QColor(214, 168, 84)}}));
    return flag;
}

QImage EnglishFlag() { return LanguageFlag(QColor(30, 50, 104), "EN", gFamilies.latinBold, 9); }

QImage ArabicFlag() { return LanguageFlag(QColor(18, 92, 56), QString::fromUtf8("ع"), gFamilies.arabic, 10); }

QImage FlagPose(const QImage& flag, Pose pose) {
    QImage image = Canvas(flag.size());
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0.5, 0.5, flag.width() - 1, flag.height() - 1);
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
        p.drawImage(0, 1, flag);
        p.fillRect(image.rect(), QColor(0, 0, 0, 100));
        p.setPen(QPen(QColor(160, 120, 60), 1));
        break;
    case Pose::Dis: {
        p.drawImage(0, 0, flag.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32_Premultiplied));
        p.fillRect(image.rect(), QColor(0, 0, 0, 110));
        p.setPen(QPen(QColor(70, 68, 64), 1));
        break;
    }
    }
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame);
    return image;
}

// ---------------------------------------------------------------------------
// Progress bars.

struct BarColours {
    QColor top, upper, lower, bottom;
    QColor head;
};

QImage BarBackground(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal h = size.height();
    p.fillRect(image.rect(), Vertical(0, h, {{0, QColor(4, 4, 6)}, {0.5, QColor(12, 11, 14)}, {1, QColor(18, 16, 18)}}));
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const float n = Fbm(x / 30.0f, y / 6.0f, 3, 41);
            if (n > 0.62f) p.fillRect(QRectF(x, y, 1, 1), QColor(255, 210, 150, int(14 * (n - 0.62f) / 0.38f)));
        }
    // Graduation marks every tenth.
    for (int i = 1; i < 10; ++i) {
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
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(flow.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const float n = Fbm(x / 26.0f, y / 3.5f, 4, seed) - 0.5f;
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

// The peak: a comet whose head sits at `headX` (where the filled part ends
// once the form's peak offset is applied) with a tail trailing to the left.
QImage BarPeak(QSize size, qreal headX, QColor colour) {
    QImage image = Canvas(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal h = size.height(), cy = h / 2.0;
    QLinearGradient tail(0, 0, headX, 0);
    tail.setColorAt(0, QColor(colour.red(), colour.green(), colour.blue(), 0));
    tail.setColorAt(0.75, QColor(colour.red(), colour.green(), colour.blue(), 70));
    tail.setColorAt(1, QColor(colour.red(), colour.green(), colour.blue(), 150));
    QImage band = Canvas(size);
    {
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
    QRadialGradient head(QPointF(headX, cy), std::max(3.0, h * 0.55));
    head.setColorAt(0, QColor(255, 255, 245, 255));
    head.setColorAt(0.25, QColor(255, 246, 210, 230));
    head.setColorAt(0.6, QColor(colour.red(), colour.green(), colour.blue(), 120));
    head.setColorAt(1, QColor(colour.red(), colour.green(), colour.blue(), 0));
    p.fillRect(image.rect(), head);
    return image;
}

// ---------------------------------------------------------------------------

Options ParseOptions(const QStringList& args) {
    Options o;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        if (key == "--icons") o.icons = value;
        else if (key == "--latin-font") o.latinFont = value;
        else if (key == "--latin-bold-font") o.latinBoldFont = value;
        else if (key == "--arabic-font") o.arabicFont = value;
        else if (key == "--out") o.out = value;
        else throw std::runtime_error("unknown option " + key.toStdString());
    }
    if (o.icons.isEmpty() || o.latinFont.isEmpty() || o.latinBoldFont.isEmpty() || o.arabicFont.isEmpty() || o.out.isEmpty())
        throw std::runtime_error(
            "usage: skinrender --icons DIR --latin-font TTF --latin-bold-font TTF --arabic-font TTF --out DIR");
    return o;
}

QString LoadFamily(const QString& file) {
    const int id = QFontDatabase::addApplicationFont(file);
    if (id < 0) throw std::runtime_error("cannot load font " + file.toStdString());
    return QFontDatabase::applicationFontFamilies(id).value(0);
}

void Render(const Options& o) {
    gFamilies = {LoadFamily(o.latinFont), LoadFamily(o.latinBoldFont), LoadFamily(o.arabicFont)};
    const QString packDir = o.out + "/pack";
    const QString formDir = o.out + "/form";
    QDir().mkpath(packDir);
    QDir().mkpath(formDir);

    Save(Background(o), packDir + "/background.png");

    struct Language {
        const char* suffix;
        QString fullCheck, start;
        bool arabic;
    };
    const Language languages[] = {
        {"en", "FULL CHECK", "START", false},
        {"ar", QString::fromUtf8("فحص كامل"), QString::fromUtf8("ابدأ"), true},
    };
    for (const Language& l : languages) {
        const QString s = l.suffix;
        const QSize full(152, 52), start(182, 52);
        Save(LargeButton(full, l.fullCheck, l.arabic, Look::Disabled, {false}, -1, 0), packDir + "/FullCheckBtn_dis_" + s + ".png");
        Save(LargeButton(full, l.fullCheck, l.arabic, Look::Normal, {false}, -1, 0), packDir + "/FullCheckBtn_up_" + s + ".png");
        Save(LargeButton(full, l.fullCheck, l.arabic, Look::Hover, {false}, -1, 0), packDir + "/FullCheckBtn_over_" + s + ".png");
        Save(LargeButton(start, l.start, l.arabic, Look::Disabled, {true}, -1, 0), packDir + "/StartBtn_dis_" + s + ".png");
        Save(XorStrip(StartFrames(l.start, l.arabic)), packDir + "/StartBtn_up_" + s + ".png");
        Save(LargeButton(start, l.start, l.arabic, Look::Hover, {true}, -1, 1), packDir + "/StartBtn_over_" + s + ".png");
    }

    struct Icon {
        const char* control;
        const char* svg;
        QSize size;
    };
    const Icon icons[] = {
        {"CloseBtn", "close", {14, 14}},      {"MinBtn", "minimise", {14, 14}},   {"ForumBtn", "instagram", {18, 18}},
        {"FbBtn", "facebook", {10, 18}},      {"WebsiteBtn", "website", {20, 18}}, {"AccountBtn", "account", {25, 18}},
        {"DiscordBtn", "discord", {24, 18}},
    };
    for (const Icon& icon : icons) {
        const QImage glyph = SvgGlyph(o.icons + "/" + icon.svg + ".svg", icon.size);
        for (const auto& [pose, name] : kPoses)
            Save(IconPose(glyph, pose), formDir + "/" + icon.control + "_" + name + ".png");
    }
    for (const auto& [control, flag] : {std::pair<const char*, QImage>{"engBtn", EnglishFlag()}, {"secondlangBtn", ArabicFlag()}})
        for (const auto& [pose, name] : kPoses) Save(FlagPose(flag, pose), formDir + "/" + control + "_" + name + ".png");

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
