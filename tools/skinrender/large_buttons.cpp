/*
 * Paints the large buttons and prepares their animation frames. LargeButton stacks shadow, rim,
 * core, ornaments and caption into one picture, with an optional band of light across it.
 * StartFrames calls it once per animation step, varying only the light and the pulse, and then
 * gives all frames the same alpha. XorStrip packs a list of frames into one tall picture, storing
 * each frame after the first as its colour difference from the one before. It discards the alpha
 * of those later frames, which is why a shared alpha matters.
 */
#include "tools/skinrender/large_buttons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "tools/skinrender/drawing.h"
#include "tools/skinrender/noise.h"
#include "tools/skinrender/surfaces.h"

namespace skinrender {
namespace {

// A colour with each channel scaled by `k` (a hover brightens the core), capped at 255.
QColor Brightened(qreal k, int r, int g, int b) {
    return QColor(std::min(255, int(r * k)), std::min(255, int(g * k)), std::min(255, int(b * k)));
}

}  // namespace

// `sweep` places the band of light from 0 (off the left side) to 1 (off the right side), and a
// negative value leaves it out. `pulse` is expected in 0 to 1 and affects only a primary button
// that isn't disabled.
QImage LargeButton(const Families& families, QSize size, const QString& caption, bool arabic, Look look,
                   ButtonStyle style, qreal sweep, qreal pulse) {
    QImage image = Canvas(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The margin leaves room for the shadow and the hover glow, which would otherwise be cut off
    // at the picture's edge sooner. At 182 x 52 the plate spans 3.5 to 178.5 across and 3.5 to
    // 48.5 down.
    const QRectF outer = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(3.5, 3.5, -3.5, -3.5);
    const QPainterPath plate = Chamfered(outer, 10);
    // The core is filled over the plate later, so the 2.5 pixels between the two outlines are what
    // remains visible as the rim.
    const QPainterPath core = Chamfered(outer.adjusted(2.5, 2.5, -2.5, -2.5), 8.5);
    const QImage plateMask = PathMask(size, plate);

    // Shadow and, on hover, an ember glow around the plate.
    p.drawImage(QPointF(0, 1.5), Tint(Blur(plateMask, 2), QColor(0, 0, 0, 190)));
    // Drawn before the plate, so only the part that spreads beyond its outline is seen.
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
    // Tested before the style, so a disabled button looks the same whether it is primary or not,
    // and ignores the pulse.
    if (look == Look::Disabled) {
        fill.setColorAt(0, QColor(52, 51, 52));
        fill.setColorAt(0.55, QColor(32, 31, 33));
        fill.setColorAt(1, QColor(22, 21, 23));
        glowColour = QColor(120, 120, 120, 30);
    } else if (style.primary) {
        const qreal k = look == Look::Hover ? 1.22 : 1.0;
        fill.setColorAt(0, Brightened(k, 150, 40, 18));
        fill.setColorAt(0.5, Brightened(k, 98, 18, 8));
        fill.setColorAt(1, Brightened(k, 48, 8, 4));
        // The alpha runs from 90 to 160 with the pulse, and hover adds 50. The highest sum is 210,
        // within the limit of 255 as long as `pulse` stays at or below 1.
        glowColour = QColor(255, 170, 80, int(90 + 70 * pulse + (look == Look::Hover ? 50 : 0)));
    } else {
        const qreal k = look == Look::Hover ? 1.25 : 1.0;
        fill.setColorAt(0, Brightened(k, 62, 70, 84));
        fill.setColorAt(0.5, Brightened(k, 32, 37, 46));
        fill.setColorAt(1, Brightened(k, 17, 20, 26));
        glowColour = QColor(170, 200, 230, look == Look::Hover ? 90 : 55);
    }
    p.fillPath(core, fill);
    p.save();
    p.setClipPath(core);
    // The centre lies 6 pixels above the plate, so only the lower part of the glow falls on the
    // core, as if lit from above.
    QRadialGradient top(QPointF(size.width() / 2.0, outer.top() - 6), size.width() * 0.55);
    top.setColorAt(0, glowColour);
    top.setColorAt(1, QColor(glowColour.red(), glowColour.green(), glowColour.blue(), 0));
    p.fillRect(image.rect(), top);
    // Fine grain on the core.
    for (int y = int(outer.top()); y < int(outer.bottom()); ++y)
        for (int x = int(outer.left()); x < int(outer.right()); ++x) {
            // The noise gets the position and the style but nothing of the animation. The loops
            // cover the plate's box; the clip keeps the specks off the rim.
            const float n = Lattice(x, y, style.primary ? 5 : 6);
            if (n > 0.9f)
                p.fillRect(QRectF(x, y, 1, 1), QColor(255, 255, 255, 5));
            else if (n < 0.1f)
                p.fillRect(QRectF(x, y, 1, 1), QColor(0, 0, 0, 12));
        }
    // The clip has to go before the outline is stroked, or the outer half of the pen would be cut
    // away.
    p.restore();
    p.strokePath(core, QPen(QColor(0, 0, 0, 170), 1));
    p.strokePath(Chamfered(outer.adjusted(3.5, 3.5, -3.5, -3.5), 7.5).translated(0, 0.2),
                 QPen(QColor(255, 235, 200, look == Look::Disabled ? 14 : 40), 0.8));

    // End ornaments.
    const QColor ornament = look == Look::Disabled ? QColor(120, 114, 100) : QColor(236, 196, 120);
    Diamond(p, QPointF(outer.left() + 10, size.height() / 2.0), 2.6, ornament);
    Diamond(p, QPointF(outer.right() - 10, size.height() / 2.0), 2.6, ornament);

    // Caption.
    const QFont font = arabic ? Font(families.arabic, 18) : Font(families.latinBold, 18, 1.6);
    const QPainterPath text =
        TextPath(caption, font, QPointF(size.width() / 2.0, size.height() / 2.0 + (arabic ? 0 : 0.5)));
    // The caption is handled as a path, so one outline gives the mask for shadow and glow, the
    // fill and later the clip for the shine.
    const QImage textMask = PathMask(size, text);
    // The fill gradients span the box of the letters, not the button, so a caption of any height
    // shows the full range of colours.
    const QRectF tb = text.boundingRect();
    p.drawImage(QPointF(0, 1.5), Tint(Blur(textMask, 1), QColor(20, 4, 0, 235)));
    if (look == Look::Hover) p.drawImage(QPointF(0, 0), Tint(Blur(textMask, 4), QColor(255, 210, 140, 170)));
    if (look == Look::Disabled)
        p.fillPath(text, Vertical(tb.top(), tb.bottom(), {{0, QColor(150, 144, 132)}, {1, QColor(96, 92, 84)}}));
    else if (look == Look::Hover)
        p.fillPath(text,
                   Vertical(tb.top(), tb.bottom(),
                            {{0, QColor(255, 255, 245)}, {0.5, QColor(255, 226, 160)}, {1, QColor(236, 170, 80)}}));
    else
        p.fillPath(text,
                   Vertical(tb.top(), tb.bottom(),
                            {{0, QColor(255, 244, 210)}, {0.5, QColor(242, 200, 116)}, {1, QColor(196, 136, 52)}}));

    // Sweeping light: drawn atop what is there, so no pixel's alpha changes.
    if (sweep >= 0) {
        // The extra 120 pixels let the band start and end out of sight. At width 182, x runs from
        // -60 to 242, while the band reaches only some 40 pixels to either side of x.
        const qreal span = size.width() + 120.0;
        const qreal x = -60 + sweep * span;
        // The second point lies 14 pixels lower, which tilts the band instead of leaving it
        // upright.
        QLinearGradient band(QPointF(x - 26, 0), QPointF(x + 26, 14));
        band.setColorAt(0, QColor(255, 236, 190, 0));
        band.setColorAt(0.5, QColor(255, 240, 200, 150));
        band.setColorAt(1, QColor(255, 236, 190, 0));
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        p.fillRect(image.rect(), band);
        // The caption catches more of the light.
        p.save();
        // The shine is confined to the letters. It is narrower than the band but centred on the
        // same x, and SourceAtop still applies after the save.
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

namespace {

// Colour bytes as stored (no premultiplication), 0xAARRGGBB.
QImage Straight(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

}  // namespace

QImage XorStrip(const std::vector<QImage>& frames) {
    // There must be at least one frame, and all must have the first one's size, because its width
    // and height govern every read below.
    const QSize frameSize = frames.front().size();
    QImage strip(frameSize.width(), frameSize.height() * int(frames.size()), QImage::Format_ARGB32);
    std::vector<QImage> straight;
    // Converted once up front, as a frame is needed twice: as the current one and as the
    // predecessor of the next.
    for (const QImage& f : frames) straight.push_back(Straight(f));
    for (int i = 0; i < int(frames.size()); ++i)
        for (int y = 0; y < frameSize.height(); ++y) {
            const auto* cur = reinterpret_cast<const QRgb*>(straight[i].constScanLine(y));
            auto* out = reinterpret_cast<QRgb*>(strip.scanLine(i * frameSize.height() + y));
            // The first frame is stored whole, with its alpha, as the starting point for undoing
            // the differences.
            if (i == 0) {
                std::copy(cur, cur + frameSize.width(), out);
                continue;
            }
            const auto* prev = reinterpret_cast<const QRgb*>(straight[i - 1].constScanLine(y));
            // Equal colours become 0xFF000000, so still areas turn into uniform black. From
            // 0x102030 to 0x112030 the stored colour is 0x010000. XOR undoes itself: applying this
            // row to the previous frame's colours restores the current ones, so frames must be
            // rebuilt in order. Full alpha keeps the difference bytes intact if the strip is later
            // premultiplied.
            for (int x = 0; x < frameSize.width(); ++x) out[x] = 0xFF000000u | ((cur[x] ^ prev[x]) & 0x00FFFFFFu);
        }
    return strip;
}

std::vector<QImage> StartFrames(const Families& families, const QString& caption, bool arabic) {
    std::vector<QImage> frames;
    for (int i = 0; i < kStartFrames; ++i) {
        // t stops short of 1, so the last frame doesn't repeat the first and the pulse loops
        // without a pause.
        const qreal t = qreal(i) / kStartFrames;
        // Dividing by 29 makes the first 30 frames cover 0 to 1 with both ends included. From
        // frame 30 on, -1 switches the light off.
        const qreal sweep = i < 30 ? i / 29.0 : -1;
        // Starts at 0, reaches 0.5 at a quarter of the cycle and 1 at half, then falls back just
        // as smoothly.
        const qreal pulse = 0.5 - 0.5 * std::cos(2 * M_PI * t);
        frames.push_back(LargeButton(families, QSize(182, 52), caption, arabic, Look::Normal, {true}, sweep, pulse));
    }
    // One alpha for all frames: the first one's (the shapes never move).
    const QImage first = Straight(frames.front());
    for (QImage& frame : frames) {
        // In straight ARGB the alpha byte can be exchanged without rescaling the colours;
        // premultiplied pixels would have to be recomputed.
        QImage s = Straight(frame);
        for (int y = 0; y < s.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(s.scanLine(y));
            const auto* alpha = reinterpret_cast<const QRgb*>(first.constScanLine(y));
            // The lower three bytes stay the frame's own; only the top byte comes from the first
            // frame.
            for (int x = 0; x < s.width(); ++x) row[x] = (row[x] & 0x00FFFFFFu) | (alpha[x] & 0xFF000000u);
        }
        // The frames therefore leave as straight ARGB32, not in the premultiplied format
        // LargeButton returned.
        frame = s;
    }
    return frames;
}

}  // namespace skinrender
