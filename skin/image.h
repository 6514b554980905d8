#pragma once
// The skin's pictures: 32-bit pixels in one contiguous block, rows top-down,
// each pixel 0xAARRGGBB in a 32-bit word (blue in the low byte: B, G, R, A in
// memory on the machines we build for, as a 32-bit DIB and Qt's ARGB32 lay
// them out). No toolkit: the front ends wrap the block for drawing.
//
// Pictures come as PNG files store them (straight alpha, or opaque); what a
// layered window or an alpha blend takes is Premultiplied().
#include <cstdint>
#include <vector>

namespace vorn {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
    int Right() const { return x + width; }    // one past the last column
    int Bottom() const { return y + height; }  // one past the last row
    bool Empty() const { return width <= 0 || height <= 0; }
    bool Contains(Point p) const { return p.x >= x && p.y >= y && p.x < Right() && p.y < Bottom(); }
    Size Dimensions() const { return {width, height}; }
};

// What the alpha bytes of a picture mean.
enum class AlphaKind : std::uint8_t {
    Opaque,         // every alpha byte is 255
    Straight,       // colour bytes as stored, alpha beside them
    Premultiplied,  // colour bytes multiplied by alpha / 255
};

constexpr std::uint32_t Argb(unsigned a, unsigned r, unsigned g, unsigned b) {
    return std::uint32_t(a) << 24 | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
}
constexpr unsigned AlphaOf(std::uint32_t pixel) { return pixel >> 24; }
constexpr unsigned RedOf(std::uint32_t pixel) { return (pixel >> 16) & 0xFF; }
constexpr unsigned GreenOf(std::uint32_t pixel) { return (pixel >> 8) & 0xFF; }
constexpr unsigned BlueOf(std::uint32_t pixel) { return pixel & 0xFF; }

class Image {
public:
    Image() = default;
    // A picture of `width` x `height` pixels, each `fill`.
    Image(int width, int height, AlphaKind alpha, std::uint32_t fill = 0);

    int Width() const { return width_; }
    int Height() const { return height_; }
    Size Dimensions() const { return {width_, height_}; }
    bool Empty() const { return width_ <= 0 || height_ <= 0; }
    AlphaKind Alpha() const { return alpha_; }
    bool HasAlpha() const { return alpha_ != AlphaKind::Opaque; }
    void SetAlpha(AlphaKind alpha) { alpha_ = alpha; }

    std::uint32_t* Row(int y) { return pixels_.data() + std::size_t(y) * std::size_t(width_); }
    const std::uint32_t* Row(int y) const { return pixels_.data() + std::size_t(y) * std::size_t(width_); }
    std::uint32_t Pixel(int x, int y) const { return Row(y)[x]; }
    void SetPixel(int x, int y, std::uint32_t pixel) { Row(y)[x] = pixel; }
    std::uint32_t* Data() { return pixels_.data(); }
    const std::uint32_t* Data() const { return pixels_.data(); }
    int BytesPerLine() const { return width_ * 4; }

    // The pixels of `area` that lie inside the picture (an empty picture when none).
    Image Copy(Rect area) const;

    bool operator==(const Image&) const = default;

private:
    int width_ = 0;
    int height_ = 0;
    AlphaKind alpha_ = AlphaKind::Opaque;
    std::vector<std::uint32_t> pixels_;
};

// c * a / 255, rounded to the nearest integer (as MulDiv rounds).
constexpr unsigned MulDiv255(unsigned c, unsigned a) { return (c * a + 127) / 255; }

// The picture with every colour byte multiplied by its pixel's alpha
// (MulDiv255); opaque and premultiplied pictures come back as they are.
Image Premultiplied(const Image& image);

// The picture with every alpha byte set to 255 and the colour bytes kept.
Image WithoutAlpha(const Image& image);

}  // namespace vorn
