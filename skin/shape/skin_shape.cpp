#include "skin/shape/skin_shape.h"

#include <QList>
#include <QPainter>

namespace vorn {

QImage PremultiplySkin(const QImage& skin) {
    const QImage source = skin.convertToFormat(QImage::Format_ARGB32);
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    auto scale = [](int channel, int alpha) { return (channel * alpha + 127) / 255; };  // MulDiv rounding
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const int a = qAlpha(in[x]);
            out[x] = qRgba(scale(qRed(in[x]), a), scale(qGreen(in[x]), a), scale(qBlue(in[x]), a), a);
        }
    }
    return result;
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
    QPainter painter(&mask);
    for (const auto& area : dragAreas) painter.fillRect(area, Qt::white);
    return mask;
}

bool IsDragArea(const QImage& mask, QPoint point) {
    if (!mask.valid(point)) return false;
    return mask.constScanLine(point.y())[point.x()] != 0;
}

}  // namespace vorn
