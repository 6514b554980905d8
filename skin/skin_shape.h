#pragma once
// The shape of the skin windows, computed from pictures alone: which pixels
// the foreground window keeps (its region), and where a press drags the
// window (its drag mask). Both are masks of one byte a pixel; a front end
// turns a mask into its toolkit's region from Runs().
#include <cstdint>
#include <vector>

#include "skin/image.h"

namespace vorn {

class PixelMask {
public:
    PixelMask() = default;
    explicit PixelMask(Size size);  // every pixel out

    Size Dimensions() const { return size_; }
    bool Contains(Point p) const;  // in the mask and set
    void Set(Rect area);           // the part inside the mask
    void Toggle(Point p);          // where it lies inside the mask
    std::uint8_t* Row(int y) { return bytes_.data() + std::size_t(y) * std::size_t(size_.width); }
    const std::uint8_t* Row(int y) const { return bytes_.data() + std::size_t(y) * std::size_t(size_.width); }

    // The set pixels of each row as its runs (one pixel tall), row by row
    // from the top and left to right.
    std::vector<Rect> RowRuns() const;
    // The same, each run joined with the same run of the rows above it; they
    // do not overlap.
    std::vector<Rect> Runs() const;

    bool operator==(const PixelMask&) const = default;

private:
    Size size_;
    std::vector<std::uint8_t> bytes_;  // 0: out, 255: in
};

// One control as the window region sees it: its rectangle and, for an image
// button whose shown picture carries alpha, that picture (else null).
struct RegionPart {
    Rect rect;
    const Image* picture = nullptr;
};

// The foreground's region in a window of `window`: the news panel's
// rectangle, then each part's rectangle added and its picture's fully
// transparent pixels toggled (which cuts them out of the rectangle just added).
PixelMask BuildWindowRegion(Size window, Rect newsPanel, const std::vector<RegionPart>& parts);

// The drag mask: out everywhere but on `dragAreas`.
PixelMask BuildDragMask(Size size, const std::vector<Rect>& dragAreas);
inline bool IsDragArea(const PixelMask& mask, Point point) { return mask.Contains(point); }

}  // namespace vorn
