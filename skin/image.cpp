#include "skin/image.h"

#include <algorithm>

namespace vorn {

Image::Image(int width, int height, AlphaKind alpha, std::uint32_t fill)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      alpha_(alpha),
      pixels_(std::size_t(width_) * std::size_t(height_), fill) {
    if (width_ == 0 || height_ == 0) width_ = height_ = 0;
}

Image Image::Copy(Rect area) const {
    const int left = std::max(area.x, 0), top = std::max(area.y, 0);
    const int right = std::min(area.Right(), width_), bottom = std::min(area.Bottom(), height_);
    if (right <= left || bottom <= top) return {};
    Image copy(right - left, bottom - top, alpha_);
    for (int y = top; y < bottom; ++y) std::copy(Row(y) + left, Row(y) + right, copy.Row(y - top));
    return copy;
}

Image Premultiplied(const Image& image) {
    if (image.Alpha() != AlphaKind::Straight) return image;
    Image result = image;
    result.SetAlpha(AlphaKind::Premultiplied);
    std::uint32_t* p = result.Data();
    for (std::size_t i = 0, n = std::size_t(image.Width()) * std::size_t(image.Height()); i < n; ++i) {
        const unsigned a = AlphaOf(p[i]);
        if (a == 255) continue;  // most of a skin is opaque
        p[i] = Argb(a, MulDiv255(RedOf(p[i]), a), MulDiv255(GreenOf(p[i]), a), MulDiv255(BlueOf(p[i]), a));
    }
    return result;
}

Image WithoutAlpha(const Image& image) {
    Image result = image;
    result.SetAlpha(AlphaKind::Opaque);
    std::uint32_t* p = result.Data();
    for (std::size_t i = 0, n = std::size_t(image.Width()) * std::size_t(image.Height()); i < n; ++i)
        p[i] |= 0xFF000000u;
    return result;
}

}  // namespace vorn
