#include "tools/skinrender/background.h"

#include <QPainter>
#include <QPainterPath>

#include "tools/skinrender/drawing.h"
#include "tools/skinrender/scene.h"
#include "tools/skinrender/surfaces.h"

namespace skinrender {

namespace {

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

QImage Sigil(const QString& iconFolder, int size) { return SvgGlyph(iconFolder + "/sigil.svg", QSize(size, size)); }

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

}  // namespace

QImage Background(const Families& families, const QString& iconFolder) {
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
    p.fillRect(
        image.rect(),
        Vertical(30, 570, {{0, QColor(255, 230, 190, 18)}, {0.5, QColor(0, 0, 0, 0)}, {1, QColor(0, 0, 0, 90)}}));
    p.restore();

    // Top bar.
    const QRectF topBar(body.left() + 8, 44, body.width() - 16, 40);
    p.fillPath(Chamfered(topBar, 6),
               Vertical(topBar.top(), topBar.bottom(), {{0, QColor(24, 24, 30, 235)}, {1, QColor(10, 10, 14, 235)}}));
    FadingRule(p, QPointF(topBar.left(), topBar.bottom() + 0.5), QPointF(topBar.right(), topBar.bottom() + 0.5),
               QColor(214, 170, 90, 200), 1.2);
    FadingRule(p, QPointF(topBar.left(), topBar.top() + 0.5), QPointF(topBar.right(), topBar.top() + 0.5),
               QColor(214, 170, 90, 80), 1.0);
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
        const QFont titleFont = Font(families.latinBold, 96, 16);
        const QPainterPath title = TextPath("VORN", titleFont, QPointF(676, 196));
        const QRectF box = title.boundingRect();
        Lettering(p, title, box.top(), box.bottom(), size, 16, QColor(255, 110, 30, 120));
        const QFont subFont = Font(families.latin, 15, 6);
        const QPainterPath sub = TextPath("THE EMBER THRONE", subFont, QPointF(676, 270));
        p.drawImage(QPointF(0, 2), Tint(Blur(PathMask(size, sub), 2), QColor(0, 0, 0, 230)));
        p.fillPath(sub, QColor(226, 196, 140));
        const QRectF sb = sub.boundingRect();
        FadingRule(p, QPointF(sb.left() - 120, sb.center().y()), QPointF(sb.left() - 14, sb.center().y()),
                   QColor(226, 190, 120, 230));
        FadingRule(p, QPointF(sb.right() + 14, sb.center().y()), QPointF(sb.right() + 120, sb.center().y()),
                   QColor(226, 190, 120, 230));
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
        const QImage mark = Sigil(iconFolder, 150);
        p.drawImage(QPointF(panel.center().x() - 75, panel.center().y() - 90), Tint(mark, QColor(190, 150, 80, 28)));
        const QPainterPath news =
            TextPath("CHRONICLES", Font(families.latin, 13, 5), QPointF(panel.center().x(), panel.center().y() + 78));
        p.fillPath(news, QColor(190, 150, 80, 60));
        GildEdge(p, Chamfered(frame, 6), 1.5, frame.top(), frame.bottom());
        p.strokePath(Chamfered(panel.adjusted(-1, -1, 1, 1), 2), QPen(QColor(0, 0, 0, 230), 1));
        for (const QPointF corner : {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()})
            Diamond(p, corner, 4.5, QBrush(Gold(corner.y() - 5, corner.y() + 5)));
    }

    // Bottom panel: the two large buttons and the progress trough between them.
    {
        const QRectF panel(body.left() + 8, 450, body.width() - 16, 78);
        p.fillPath(Chamfered(panel, 8),
                   Vertical(panel.top(), panel.bottom(), {{0, QColor(20, 20, 25, 240)}, {1, QColor(9, 9, 12, 240)}}));
        GildEdge(p, Chamfered(panel, 8), 1.2, panel.top(), panel.bottom(), 0.9);
        Socket(p, QRectF(64.5, 457.5, 162, 62), 11);   // Full check at 69,462 (152 x 52)
        Socket(p, QRectF(724.5, 457.5, 192, 62), 11);  // Start at 729,462 (182 x 52)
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
        const QImage mark = Sigil(iconFolder, sigilSize);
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
        for (const QPointF corner :
             {QPointF(body.left() + 8, body.top() + 8), QPointF(body.right() - 8, body.top() + 8),
              QPointF(body.left() + 8, body.bottom() - 8), QPointF(body.right() - 8, body.bottom() - 8)})
            Diamond(p, corner, 3.5, QBrush(Gold(corner.y() - 4, corner.y() + 4)));
    }
    p.end();
    return image;
}

}  // namespace skinrender
