/*
 * Copies pictures between the skin's Image and QImage, and turns a mask into a QRegion. The alpha
 * kind picks the pixel format in both directions, and an empty picture becomes an empty one on the
 * other side. The pictures returned share no pixel memory with their sources.
 */
#include "frontends/windowed/qt_image.h"

#include <cstring>

namespace vorn {

QImage ToQImage(const Image& image) {
    if (image.Empty()) return {};
    // The QImage built on Data() only borrows the picture's memory; copy() gives the result its
    // own, so it may outlive `image`.
    const QImage::Format format = image.Alpha() == AlphaKind::Opaque     ? QImage::Format_RGB32
                                  : image.Alpha() == AlphaKind::Straight ? QImage::Format_ARGB32
                                                                         : QImage::Format_ARGB32_Premultiplied;
    // Both lay a pixel out as 0xAARRGGBB in a 32-bit word, rows top-down.
    return QImage(reinterpret_cast<const uchar*>(image.Data()), image.Width(), image.Height(), image.BytesPerLine(),
                  format)
        .copy();
}

Image FromQImage(const QImage& image) {
    if (image.isNull()) return {};
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied ||
                               image.format() == QImage::Format_RGBA8888_Premultiplied ||
                               image.format() == QImage::Format_RGBA64_Premultiplied;
    const AlphaKind alpha = !image.hasAlphaChannel() ? AlphaKind::Opaque
                            : premultiplied          ? AlphaKind::Premultiplied
                                                     : AlphaKind::Straight;
    // After this every pixel is one 32-bit word, whatever format came in, which the plain byte
    // copy below relies on.
    const QImage pixels = image.convertToFormat(alpha == AlphaKind::Opaque     ? QImage::Format_RGB32
                                                : alpha == AlphaKind::Straight ? QImage::Format_ARGB32
                                                                               : QImage::Format_ARGB32_Premultiplied);
    Image result(pixels.width(), pixels.height(), alpha);
    // Rows are copied one at a time, so the two sides need not place their rows at the same
    // distance.
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(result.Row(y), pixels.constScanLine(y), std::size_t(result.BytesPerLine()));
    return result;
}

QRegion ToQRegion(const PixelMask& mask) {
    // Rows of maximal runs, in order: the banded form setRects takes as it is.
    QList<QRect> rects;
    for (const Rect& run : mask.RowRuns()) rects.append(ToQRect(run));
    QRegion region;
    region.setRects(rects.constData(), int(rects.size()));
    return region;
}

}  // namespace vorn
