#pragma once
// The skin's pictures and masks as Qt draws them, and back (for the widgets
// that still hold Qt pictures, and for tests).
#include <QImage>
#include <QRect>
#include <QRegion>

#include "skin/image.h"
#include "skin/skin_shape.h"

namespace vorn {

// A copy in the format that says the same about alpha: RGB32 (opaque),
// ARGB32 (straight) or ARGB32_Premultiplied.
QImage ToQImage(const Image& image);
// A copy of a Qt picture: RGB32 and other formats without alpha become
// opaque, premultiplied formats premultiplied, the rest straight.
Image FromQImage(const QImage& image);

inline QRect ToQRect(Rect r) { return {r.x, r.y, r.width, r.height}; }
inline Rect FromQRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }
inline Size FromQSize(const QSize& s) { return {s.width(), s.height()}; }

QRegion ToQRegion(const PixelMask& mask);

}  // namespace vorn
