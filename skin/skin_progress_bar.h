#pragma once
// SkinProgressBar: the skinned progress bar without a toolkit, composed from
// pictures: a background, a bar of which the filled part is copied, a peak
// centred on the moving end of the bar, and a decoration on top. Every setter
// composes the control anew into Buffer() (opaque) and tells the presenter,
// which shows it with one copy.
//
// Usage from a front end:
//   SkinProgressBar bar;
//   bar.SetPresenter(&presenter);       // repaints Buffer() at Bounds()
//   bar.SetBounds({236, 477, 478, 22});
//   bar.SetBackground(bg);              // also sizes the control
//   bar.SetBar(fill); bar.SetPeak(peak); bar.SetPeakX(-59);
//   bar.SetMax(total); bar.SetPosition(done);
#include <cstdint>

#include "skin/image.h"

namespace vorn {

// Where the filled part starts and which way it grows.
enum class ProgressDirection { pdLeftToRight = 0, pdRightToLeft = 1, pdBottomToTop = 2, pdTopToBottom = 3 };

// Length of the filled part along an extent of `extent` pixels:
// (position - min) * extent / (max - min), truncated toward zero, at most
// `extent`. 0 when position <= min or max <= min. Exact for every 64-bit input.
std::int64_t FilledLength(std::int64_t position, std::int64_t min, std::int64_t max, int extent);

// The rectangle of the bar that is copied for a filled length `length`.
Rect FilledRect(ProgressDirection direction, Size size, std::int64_t length);

// The rectangle the peak is scaled into for a filled length `length`; along
// the direction of growth it is 2 * (peak size / 2) long.
Rect PeakRect(ProgressDirection direction, Size size, std::int64_t length, Size peakSize, int offsetX, int offsetY);

// Draws `source` (straight or opaque) over `target` (opaque), scaled into
// `area` with bilinear filtering, blended by its alpha; what falls outside
// `target` is cut off.
void BlendScaled(Image& target, Rect area, const Image& source);

class SkinProgressBar {
public:
    class Presenter {
    public:
        virtual ~Presenter() = default;
        // Buffer() or Bounds() changed: repaint (and move or resize).
        virtual void BarChanged() = 0;
    };

    SkinProgressBar();  // 200 x 20 at (0, 0), Max 100
    void SetPresenter(Presenter* presenter) { presenter_ = presenter; }

    void SetBounds(Rect bounds);
    Rect Bounds() const { return bounds_; }

    // Opaque pictures: their alpha is dropped (colours kept as stored).
    // SetBackground also gives the control the background's size.
    void SetBackground(const Image& picture);
    void SetBar(const Image& picture);
    // Pictures drawn blended by their alpha.
    void SetPeak(const Image& picture);
    void SetDecoration(const Image& picture);

    // Values are stored unchecked and the control is composed at once.
    void SetPosition(std::int64_t position);
    void SetMax(std::int64_t max);
    void SetMin(std::int64_t min);
    void SetProgressDirection(ProgressDirection direction);
    void SetPeakX(int offset);
    void SetPeakY(int offset);
    void SetDecorX(int offset);
    void SetDecorY(int offset);

    std::int64_t Position() const { return position_; }
    std::int64_t Max() const { return max_; }
    std::int64_t Min() const { return min_; }
    ProgressDirection Direction() const { return direction_; }
    int PeakOffsetX() const { return peakOffsetX_; }
    int PeakOffsetY() const { return peakOffsetY_; }
    int DecorationOffsetX() const { return decorationOffsetX_; }
    int DecorationOffsetY() const { return decorationOffsetY_; }

    // The last composed picture (what the control shows), opaque.
    const Image& Buffer() const { return buffer_; }

private:
    void Refresh();
    void Compose();

    Presenter* presenter_ = nullptr;
    Rect bounds_{0, 0, 200, 20};
    Image bar_;
    Image background_;
    Image peak_;
    Image decoration_;
    Image buffer_;
    int peakOffsetX_ = 0;
    int peakOffsetY_ = 0;
    int decorationOffsetX_ = 0;
    int decorationOffsetY_ = 0;
    std::int64_t position_ = 0;
    std::int64_t min_ = 0;
    std::int64_t max_ = 100;
    ProgressDirection direction_ = ProgressDirection::pdLeftToRight;
};

}  // namespace vorn
