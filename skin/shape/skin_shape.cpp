#include "skin/shape/skin_shape.h"

#include <QList>
#include <cstring>

namespace vorn {

QImage PremultiplySkin(const QImage& skin) {
    // Qt's conversion rounds c * a / 255 to nearest, as the backdrop needs
    // (a tie cannot occur: 255 is odd), and uses the processor's vector units.
    return skin.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QRegion TransparentPixels(const QImage& picture, QPoint origin) {
    if (!picture.hasAlphaChannel()) return {};
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QList<QRect> runs;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            if (qAlpha(row[x]) != 0) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < image.width() && qAlpha(row[x]) == 0) ++x;
            runs.append(QRect(origin.x() + start, origin.y() + y, x - start, 1));
        }
    }
    QRegion region;
    region.setRects(runs.constData(), int(runs.size()));
    return region;
}

QRegion BuildWindowRegion(const QRect& newsPanel, const std::vector<RegionPart>& parts) {
    QRegion region(newsPanel);
    for (const auto& part : parts) {
        region = region.united(part.rect);
        // The transparent pixels lie inside the rectangle just added: toggling
        // them cuts them out.
        if (!part.picture.isNull()) region = region.xored(TransparentPixels(part.picture, part.rect.topLeft()));
    }
    return region;
}

QImage BuildDragMask(QSize size, const std::vector<QRect>& dragAreas) {
    QImage mask(size, QImage::Format_Grayscale8);
    mask.fill(0);
    // Row by row: a painter on an 8-bit grey image goes through a slow
    // general path, a good half millisecond for the launcher's window.
    for (const auto& area : dragAreas) {
        const QRect inside = area.intersected(mask.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            std::memset(mask.scanLine(y) + inside.left(), 255, static_cast<std::size_t>(inside.width()));
    }
    return mask;
}

bool IsDragArea(const QImage& mask, QPoint point) {
    if (!mask.valid(point)) return false;
    return mask.constScanLine(point.y())[point.x()] != 0;
}

}  // namespace vorn
