#pragma once
// The shape of the skin windows, computed from pictures alone: what the
// backdrop paints, which pixels the foreground lets through, and where a
// press drags the window. Nothing here needs a window.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <vector>

namespace vorn {

// The skin as the backdrop paints it: every colour channel multiplied by the
// pixel's alpha, rounded to nearest (c * a / 255). Pictures without alpha are
// taken as opaque.
QImage PremultiplySkin(const QImage& skin);

// The pixels of `picture` whose alpha is 0, placed at `origin`.
QRegion TransparentPixels(const QImage& picture, QPoint origin);

// One control as the window region sees it: its rectangle and, for an image
// button whose shown picture carries alpha, that picture (else null).
struct RegionPart {
    QRect rect;
    QImage picture;
};

// The foreground's region: the news panel's rectangle, then each part's
// rectangle with its picture's fully transparent pixels cut out.
QRegion BuildWindowRegion(const QRect& newsPanel, const std::vector<RegionPart>& parts);

// The drag mask: black (0) everywhere, white (255) on `dragAreas`.
QImage BuildDragMask(QSize size, const std::vector<QRect>& dragAreas);
bool IsDragArea(const QImage& mask, QPoint point);

}  // namespace vorn
