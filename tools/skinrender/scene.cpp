/*
 * Paints the whole picture onto one image from back to front: sky, stars, moon, clouds, mountain
 * ranges, castle, near hills, mist, embers and a darkened border. The order carries the depth,
 * because each layer covers or tints what was painted before it. Layers that need noise per pixel
 * are filled in their own image and then drawn onto the scene, while the rest goes through the
 * painter directly. Random choices come from fixed seeds, so a run repeats them. Main positions
 * scale with the requested size, but details such as the moon's radius and the castle are in fixed
 * pixels.
 */
#include "tools/skinrender/scene.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

#include "tools/skinrender/drawing.h"
#include "tools/skinrender/noise.h"

namespace skinrender {

QImage Scene(QSize size) {
    const int w = size.width(), h = size.height();
    // A new QImage holds undefined pixels. The sky gradient, opaque at each stop, must fill it
    // before anything is blended on top.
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
        // The double overload of bounded gives fractional positions. The power crowds stars toward
        // the top: a draw of 0.5 becomes about 0.33, which lands at about 0.2 of the height. An
        // extra draw inside this loop would shift the stars that follow.
        const qreal x = random.bounded(w * 1.0), y = std::pow(random.bounded(1.0), 1.6) * h * 0.62;
        const int a = 40 + random.bounded(180);
        const qreal r = random.bounded(100) < 8 ? 1.1 : 0.55;
        // Reset on each pass, because a star with rays leaves its pen set and the next dot would
        // be outlined with it.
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
        // The disc is 70 x 70 pixels with its centre at (34, 34), so drawing it at the moon's
        // position minus the radius lines it up with the halo.
        QImage disc = Canvas(QSize(int(moonR * 2 + 2), int(moonR * 2 + 2)));
        for (int y = 0; y < disc.height(); ++y)
            for (int x = 0; x < disc.width(); ++x) {
                const qreal dx = x - moonR, dy = y - moonR;
                const qreal d = std::sqrt(dx * dx + dy * dy);
                if (d > moonR + 0.5) continue;
                const float m = Fbm(x / 9.0f, y / 9.0f, 4, 77);
                // The squared distance darkens the rim: with m at 0.5 the shade is 0.93 in the
                // centre and 0.75 at the radius.
                const qreal shade = 0.78 + 0.3 * m - 0.18 * (d / moonR) * (d / moonR);
                // Fades the edge over one pixel: a distance of 33.5 is still opaque, 34 gives
                // alpha 127 and 34.5 gives 0.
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
                // Dividing x by far more than y stretches the noise sideways, so the clouds form
                // long flat streaks.
                const float n = Fbm(x / 210.0f, y / 34.0f, 5, 9);
                const float band = Smoothstep(0.15f, 0.55f, float(y) / h) * (1 - Smoothstep(0.7f, 0.95f, float(y) / h));
                // Noise below 0.5 leaves clear sky. At the thickest this reaches 0.25 + 0.55 =
                // 0.8, which the 0.6 below turns into an alpha of 122.
                const float a = Smoothstep(0.5f, 0.78f, n) * (0.25f + 0.55f * band);
                // Moonlight falls off linearly and is gone 420 pixels from the moon.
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
        // base and amplitude are vertical pixels, with y growing downward; scale is the horizontal
        // stretch of the noise, so a larger value gives broader mountains.
        float base, amplitude, scale;
        int seed;
        QColor top, bottom, light;
    };
    // Returns the y of the skyline at x, where a smaller value is a higher peak. The folded noise
    // is largest where Fbm crosses 0.5, and squaring it narrows those places into crests. The
    // result stays between base - 0.85 * amplitude and base + 0.3 * amplitude.
    auto ridge = [](const Range& r, float x) {
        const float n = Fbm(x / r.scale, 0.5f, 5, r.seed);
        const float sharp = 1.0f - std::abs(2 * Fbm(x / (r.scale * 0.7f), 3.5f, 4, r.seed + 3) - 1);
        return r.base - r.amplitude * (0.55f * n + 0.6f * sharp * sharp) + r.amplitude * 0.3f;
    };
    // Fills each column from the skyline to the bottom edge on a separate layer, then draws the
    // layer over the scene. Calls must therefore run from the farthest range to the nearest.
    auto paintRange = [&](const Range& r) {
        QImage layer = Canvas(size);
        const float topY = r.base - r.amplitude;
        for (int x = 0; x < w; ++x) {
            const float top = ridge(r, float(x));
            // The two samples lie 14 pixels apart, so this is four times the real gradient. It is
            // positive where the ground drops to the right, toward the moon; a drop of 0.4 pixels
            // per pixel gives 1.6, the full light.
            const float slope = (ridge(r, float(x) + 7) - ridge(r, float(x) - 7)) / 3.5f;
            const float facing = Smoothstep(0.0f, 1.6f, slope) * 0.7f;
            for (int y = std::max(0, int(top)); y < h; ++y) {
                // Smooths the skyline: with top at 100.25, row 100 gets coverage 0.75 and row 101
                // gets 1.
                const float coverage = std::clamp(float(y) + 1.0f - top, 0.0f, 1.0f);
                const float depth = float(y) - top;
                // Measured from a fixed height for the whole range, not from the local skyline, so
                // the colour change runs level behind peaks and dips.
                const float t = std::clamp((float(y) - topY) / (float(h) - topY), 0.0f, 1.0f);
                // Mixing a little y into the first coordinate tilts the thin rock layers. They
                // vary the brightness by at most 15 percent either way.
                const float strata = (Fbm(x / 26.0f + y / 40.0f, y / 9.0f, 3, r.seed + 9) - 0.5f) * 0.3f;
                // The first term is a glow on moonlit slopes that fades over some 16 pixels; the
                // second is a rim about 2 pixels deep that the skyline gets whichever way it
                // faces.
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
    p.fillRect(
        scene.rect(),
        Vertical(0, h, {{0.4, QColor(90, 50, 60, 0)}, {0.8, QColor(140, 60, 40, 70)}, {1, QColor(90, 40, 30, 40)}}));
    paintRange({h * 0.7f, h * 0.24f, 170, 8, QColor(22, 16, 28), QColor(36, 18, 20), QColor(46, 36, 48)});

    // A castle on a crag of the near range.
    {
        const qreal cx = w * 0.505, ground = h * 0.66;
        // A jagged rock: a steep left face, a plateau, a long right slope.
        QPainterPath crag;
        // The outline starts at the bottom left, climbs to cx - 44, crosses the plateau to cx + 56
        // and descends to cx + 256.
        crag.moveTo(cx - 190, h);
        for (int i = 0; i <= 40; ++i) {
            const qreal t = i / 40.0;
            const qreal x = cx - 190 + t * 146;
            // The small exponent makes the face steep: at t = 0.125 it has already climbed about
            // 48 percent. The roughness shrinks with 1 - t, so the face meets the plateau exactly
            // at ground level.
            const qreal y =
                h - (h - ground) * std::pow(t, 0.35) + (Fbm(float(x) / 7.0f, 1.5f, 3, 90) - 0.5f) * 26 * (1 - t);
            crag.lineTo(x, y);
        }
        crag.lineTo(cx + 56, ground - 1);
        for (int i = 0; i <= 50; ++i) {
            const qreal t = i / 50.0;
            const qreal x = cx + 56 + t * 200;
            // The sine is zero at both ends, so the roughness leaves no step at the plateau or at
            // the foot.
            const qreal y = ground + (h - ground) * std::pow(t, 0.8) +
                            (Fbm(float(x) / 6.0f, 2.5f, 3, 91) - 0.5f) * 22 * std::sin(t * M_PI);
            crag.lineTo(x, y);
        }
        crag.lineTo(cx + 256, h);
        crag.closeSubpath();
        QPainterPath keep;
        auto tower = [&](qreal x, qreal width, qreal height, qreal roof) {
            // The extra 2 pixels sink the tower into the rock, so that uniting the shapes leaves
            // no gap at ground level.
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
        // Towers, roofs and battlements overlap the hall. Under the default odd-even rule those
        // overlaps would become holes, so the rule must be set before simplified() merges the
        // shapes.
        keep.setFillRule(Qt::WindingFill);
        const QPainterPath castle = crag.united(keep.simplified());
        p.fillPath(castle, QColor(12, 9, 16));
        p.strokePath(castle, QPen(QColor(255, 170, 110, 26), 1));
        // Lit windows.
        for (const QPointF at :
             {QPointF(cx - 12, ground - 70), QPointF(cx - 12, ground - 55), QPointF(cx - 38, ground - 40),
              QPointF(cx + 14, ground - 50), QPointF(cx + 44, ground - 33), QPointF(cx + 2, ground - 20),
              QPointF(cx - 26, ground - 18), QPointF(cx + 30, ground - 16)}) {
            // The glow reaches zero alpha at 7 pixels, the half width of the square filled with
            // it, so no square edge shows.
            QRadialGradient glow(at, 7);
            glow.setColorAt(0, QColor(255, 170, 70, 120));
            glow.setColorAt(1, QColor(255, 140, 50, 0));
            p.fillRect(QRectF(at - QPointF(7, 7), QSizeF(14, 14)), glow);
            p.fillRect(QRectF(at - QPointF(1, 1.6), QSizeF(2, 3.2)), QColor(255, 196, 110));
        }
    }

    // The near range, almost black, in front of everything.
    {
        // The light colour is left out because only paintRange reads it; these hills use ridge for
        // their outline and a plain gradient for their fill.
        const Range nearRange{h * 0.86f, h * 0.12f, 120, 21, QColor(10, 8, 14), QColor(6, 5, 8)};
        QPainterPath hills;
        hills.moveTo(0, h);
        for (int x = 0; x <= w; x += 2) hills.lineTo(x, ridge(nearRange, float(x)));
        hills.lineTo(w, h);
        hills.closeSubpath();
        p.fillPath(hills,
                   Vertical(nearRange.base - nearRange.amplitude, h, {{0, nearRange.top}, {1, nearRange.bottom}}));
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
            // The square root gathers embers near the bottom: a draw of 0.25 lands at 0.725 of the
            // height, and none starts above 0.45.
            const qreal y = h * (0.45 + 0.55 * std::sqrt(r.bounded(1.0)));
            const qreal size = 0.5 + r.bounded(1.4);
            s.setBrush(QColor(255, 150 + r.bounded(90), 60, 140 + r.bounded(115)));
            s.drawEllipse(QPointF(x, y), size, size);
        }
        // Painting on the sparks must end before the image is read. The wide blur goes down first,
        // then the tight one, then the sharp dots, which gives each ember a bright core in a soft
        // glow.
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

}  // namespace skinrender
