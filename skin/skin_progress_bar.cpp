/*
 * Composes a progress bar from pictures into one opaque buffer. The setters defined here store
 * their value and go through Refresh(), which runs Compose() and then tells the presenter, if one
 * is set. Compose() lays down the background, turns position, min and max into a pixel length with
 * FilledLength(), copies that part of the bar as FilledRect() gives it, and blends the peak and
 * then the decoration on top with BlendScaled(). The free functions keep no state, so geometry and
 * blending work without a control.
 */
#include "skin/skin_progress_bar.h"

#include <algorithm>
#include <cmath>

namespace vorn {
namespace {

// 128-bit intermediates, so that differences and products of any 64-bit
// values stay exact.
__extension__ using Wide = __int128;

// Copies the pixels of `source` inside `area` onto the same place of `target`.
void CopyArea(Image& target, const Image& source, Rect area) {
    // Clipped to both pictures, since the copy runs on raw row pointers: a bar picture 150 wide in
    // a control 200 wide is copied up to column 149, and the columns beyond keep what they held.
    const int left = std::max({area.x, 0}), top = std::max(area.y, 0);
    const int right = std::min({area.Right(), target.Width(), source.Width()});
    const int bottom = std::min({area.Bottom(), target.Height(), source.Height()});
    for (int y = top; y < bottom; ++y)
        if (right > left) std::copy(source.Row(y) + left, source.Row(y) + right, target.Row(y) + left);
}

// One straight pixel, premultiplied, as floating channels (a, r, g, b).
struct Channels {
    // `a` runs from 0 to 1, the colours from 0 to 255.
    float a = 0, r = 0, g = 0, b = 0;
};

Channels PremultipliedChannels(std::uint32_t pixel, bool straight) {
    const float a = float(AlphaOf(pixel)) / 255.0f;
    // Straight colours are weighted by their alpha, so that a transparent neighbour adds no colour
    // when pixels are averaged: alpha 128 and red 200 give a = 0.502 and r = 100.4.
    const float k = straight ? a : 1.0f;
    return {a, float(RedOf(pixel)) * k, float(GreenOf(pixel)) * k, float(BlueOf(pixel)) * k};
}

unsigned Blend(unsigned under, float over, float alpha) {
    // `over` already carries its alpha, so only the colour below is scaled: under 100, over 100.4
    // and alpha 0.502 give 100.4 + 49.8, rounded to 150.
    const float mixed = over + float(under) * (1.0f - alpha);
    return unsigned(std::clamp(std::lround(mixed), 0L, 255L));
}

}  // namespace

std::int64_t FilledLength(std::int64_t position, std::int64_t min, std::int64_t max, int extent) {
    if (position <= min || max <= min) return 0;
    // Multiplied before dividing to keep the fraction: position 30 in 0 to 100 along 200 pixels
    // gives 6000 / 100 = 60. Position 150 gives 300, which the next line cuts to 200.
    const Wide length = (static_cast<Wide>(position) - min) * extent / (static_cast<Wide>(max) - min);
    return static_cast<std::int64_t>(std::min<Wide>(length, extent));
}

Rect FilledRect(ProgressDirection direction, Size size, std::int64_t length) {
    const int w = size.width;
    const int h = size.height;
    const int l = static_cast<int>(length);
    switch (direction) {
    case ProgressDirection::pdLeftToRight: return {0, 0, l, h};
    // Growth from the far edge moves the start, not the picture: a length of 60 in a width of 200
    // takes columns 140 to 199 of the bar.
    case ProgressDirection::pdRightToLeft: return {w - l, 0, l, h};
    case ProgressDirection::pdTopToBottom: return {0, 0, w, l};
    case ProgressDirection::pdBottomToTop: return {0, h - l, w, l};
    }
    return {};
}

Rect PeakRect(ProgressDirection direction, Size size, std::int64_t length, Size peakSize, int offsetX, int offsetY) {
    const int w = size.width;
    const int h = size.height;
    const int l = static_cast<int>(length);
    const int pw = peakSize.width;
    const int ph = peakSize.height;
    int left = 0, top = 0, right = 0, bottom = 0;
    switch (direction) {
    case ProgressDirection::pdLeftToRight:
        // Both halves are truncated, so an odd peak loses a pixel along the bar: l = 60 and pw =
        // 15 give 53 to 67, 14 wide. Across the bar h = 20 and ph = 15 give 2 to 17, the full 15.
        left = l - pw / 2, right = l + pw / 2, top = (h - ph) / 2, bottom = (h + ph) / 2;
        break;
    case ProgressDirection::pdRightToLeft:
        left = w - l - pw / 2, right = w - l + pw / 2, top = (h - ph) / 2, bottom = (h + ph) / 2;
        break;
    case ProgressDirection::pdTopToBottom:
        left = (w - pw) / 2, right = (w + pw) / 2, top = l - ph / 2, bottom = l + ph / 2;
        break;
    case ProgressDirection::pdBottomToTop:
        left = (w - pw) / 2, right = (w + pw) / 2, top = h - l - ph / 2, bottom = h - l + ph / 2;
        break;
    }
    return {left + offsetX, top + offsetY, right - left, bottom - top};
}

void BlendScaled(Image& target, Rect area, const Image& source) {
    if (source.Empty() || area.Empty()) return;
    const bool straight = source.Alpha() == AlphaKind::Straight;
    const float scaleX = float(source.Width()) / float(area.width);
    const float scaleY = float(source.Height()) / float(area.height);
    auto sample = [&](int x, int y) {
        return PremultipliedChannels(source.Pixel(std::clamp(x, 0, source.Width() - 1),
                                                  std::clamp(y, 0, source.Height() - 1)),
                                     straight);
    };
    for (int ty = std::max(area.y, 0); ty < std::min(area.Bottom(), target.Height()); ++ty) {
        // The centre of the target pixel in the source, between its four neighbours.
        const float sy = (float(ty - area.y) + 0.5f) * scaleY - 0.5f;
        // floor, not a plain cast, because sx and sy can be negative: 2 source pixels over 4
        // target pixels put the first centre at -0.25, so the neighbours are -1 and 0 with a
        // weight of 0.75. sample() clamps -1 to 0, which repeats the edge pixel.
        const int y0 = int(std::floor(sy));
        const float fy = sy - float(y0);
        std::uint32_t* row = target.Row(ty);
        for (int tx = std::max(area.x, 0); tx < std::min(area.Right(), target.Width()); ++tx) {
            const float sx = (float(tx - area.x) + 0.5f) * scaleX - 0.5f;
            const int x0 = int(std::floor(sx));
            const float fx = sx - float(x0);
            const Channels p00 = sample(x0, y0), p10 = sample(x0 + 1, y0), p01 = sample(x0, y0 + 1),
                           p11 = sample(x0 + 1, y0 + 1);
            auto mix = [&](float Channels::*c) {
                return (p00.*c * (1 - fx) + p10.*c * fx) * (1 - fy) + (p01.*c * (1 - fx) + p11.*c * fx) * fy;
            };
            const float a = mix(&Channels::a);
            if (a <= 0.0f) continue;
            const std::uint32_t under = row[tx];
            row[tx] = Argb(255, Blend(RedOf(under), mix(&Channels::r), a), Blend(GreenOf(under), mix(&Channels::g), a),
                           Blend(BlueOf(under), mix(&Channels::b), a));
        }
    }
}

// Gives Buffer() a picture before the first setter runs; there is no presenter to tell yet.
SkinProgressBar::SkinProgressBar() { Compose(); }

void SkinProgressBar::SetBounds(Rect bounds) {
    bounds_ = bounds;
    Refresh();
}

void SkinProgressBar::SetBackground(const Image& picture) {
    background_ = WithoutAlpha(picture);
    // An empty picture removes the background but leaves the control its size; x and y stay in
    // either case.
    if (!background_.Empty()) {
        bounds_.width = background_.Width();
        bounds_.height = background_.Height();
    }
    Refresh();
}

void SkinProgressBar::SetBar(const Image& picture) {
    bar_ = WithoutAlpha(picture);
    Refresh();
}

void SkinProgressBar::SetPeak(const Image& picture) {
    peak_ = picture;
    Refresh();
}

void SkinProgressBar::SetDecoration(const Image& picture) {
    decoration_ = picture;
    Refresh();
}

// Shown at once against the current range: position 500 with max 100 draws a full bar until
// SetMax(1000) brings it to half.
void SkinProgressBar::SetPosition(std::int64_t position) {
    position_ = position;
    Refresh();
}

void SkinProgressBar::SetMax(std::int64_t max) {
    max_ = max;
    Refresh();
}

void SkinProgressBar::SetMin(std::int64_t min) {
    min_ = min;
    Refresh();
}

void SkinProgressBar::SetProgressDirection(ProgressDirection direction) {
    direction_ = direction;
    Refresh();
}

void SkinProgressBar::SetPeakX(int offset) {
    peakOffsetX_ = offset;
    Refresh();
}

void SkinProgressBar::SetPeakY(int offset) {
    peakOffsetY_ = offset;
    Refresh();
}

void SkinProgressBar::SetDecorX(int offset) {
    decorationOffsetX_ = offset;
    Refresh();
}

void SkinProgressBar::SetDecorY(int offset) {
    decorationOffsetY_ = offset;
    Refresh();
}

// Every change shows at once: composed now, shown by the presenter.
void SkinProgressBar::Refresh() {
    // Composed before the call, because the presenter reads Buffer() from within BarChanged().
    Compose();
    if (presenter_) presenter_->BarChanged();
}

void SkinProgressBar::Compose() {
    const Size area = bounds_.Dimensions();
    // The buffer keeps its pixels between compositions while its size stays.
    if (buffer_.Dimensions() != area) buffer_ = Image(area.width, area.height, AlphaKind::Opaque, Argb(255, 0, 0, 0));
    if (buffer_.Empty()) return;
    // Going first, the background wipes the previous bar, peak and decoration wherever it reaches.
    CopyArea(buffer_, background_, {0, 0, background_.Width(), background_.Height()});

    const bool horizontal =
        direction_ == ProgressDirection::pdLeftToRight || direction_ == ProgressDirection::pdRightToLeft;
    if (position_ > min_ && max_ > min_) {
        const std::int64_t length = FilledLength(position_, min_, max_, horizontal ? area.width : area.height);
        CopyArea(buffer_, bar_, FilledRect(direction_, area, length));
        // The peak goes away once position reaches max. Just above min it shows even at length 0,
        // as with position 1 of 1000 on 200 pixels, centred on the starting edge before its
        // offsets.
        if (!peak_.Empty() && position_ < max_)
            BlendScaled(buffer_, PeakRect(direction_, area, length, peak_.Dimensions(), peakOffsetX_, peakOffsetY_),
                        peak_);
    }
    if (!decoration_.Empty())
        BlendScaled(buffer_,
                    {decorationOffsetX_, decorationOffsetY_, decoration_.Width(), decoration_.Height()},
                    decoration_);
}

}  // namespace vorn
