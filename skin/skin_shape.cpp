/*
 * Builds byte masks of a window from rectangles and picture alpha, and turns them into rectangles.
 * BuildWindowRegion() and BuildDragMask() fill a PixelMask through Set() and Toggle(), which
 * ignore what lies outside it. RowRuns() then scans the bytes for runs, and Runs() stacks equal
 * runs of neighbouring rows into taller rectangles.
 */
#include "skin/skin_shape.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace vorn {

// Negative sizes become 0. bytes_ is sized from size_, which must stay declared before it.
PixelMask::PixelMask(Size size)
    : size_{std::max(size.width, 0), std::max(size.height, 0)},
      bytes_(std::size_t(size_.width) * std::size_t(size_.height), 0) {}

bool PixelMask::Contains(Point p) const {
    return p.x >= 0 && p.y >= 0 && p.x < size_.width && p.y < size_.height && Row(p.y)[p.x] != 0;
}

void PixelMask::Set(Rect area) {
    const int left = std::max(area.x, 0), right = std::min(area.Right(), size_.width);
    // Without this a negative width would turn into a huge memset length.
    if (right <= left) return;
    for (int y = std::max(area.y, 0); y < std::min(area.Bottom(), size_.height); ++y)
        std::memset(Row(y) + left, 255, std::size_t(right - left));
}

void PixelMask::Toggle(Point p) {
    if (p.x < 0 || p.y < 0 || p.x >= size_.width || p.y >= size_.height) return;
    // Swaps 0 and 255, so a second toggle restores the pixel.
    Row(p.y)[p.x] ^= 255;
}

std::vector<Rect> PixelMask::RowRuns() const {
    std::vector<Rect> runs;
    for (int y = 0; y < size_.height; ++y) {
        const std::uint8_t* bytes = Row(y);
        for (int x = 0; x < size_.width;) {
            if (!bytes[x]) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < size_.width && bytes[x]) ++x;
            runs.push_back({start, y, x - start, 1});
        }
    }
    return runs;
}

std::vector<Rect> PixelMask::Runs() const {
    std::vector<Rect> done;
    std::map<std::pair<int, int>, Rect> open;  // the runs of the row above, by (left, right)
    int row = -1;
    std::map<std::pair<int, int>, Rect> current;
    auto closeRow = [&] {
        for (const auto& [key, rect] : open) done.push_back(rect);
        open = std::move(current);
        current.clear();
    };
    for (const Rect& run : RowRuns()) {
        // Each step emits the runs that the latest row did not continue and makes that row the one
        // above.
        for (; row < run.y; ++row) closeRow();  // rows without runs close what was open
        const auto key = std::make_pair(run.x, run.Right());
        // Both edges must match: rows 3 to 7, 3 to 7 and 3 to 8 give one rectangle two tall and
        // another one tall.
        if (auto above = open.find(key); above != open.end() && above->second.Bottom() == run.y) {
            Rect grown = above->second;
            ++grown.height;
            current.emplace(key, grown);
            open.erase(above);
        } else {
            current.emplace(key, run);
        }
    }
    // The first call emits what ended above the last row, the second the last row's own runs.
    closeRow();
    closeRow();
    return done;
}

PixelMask BuildWindowRegion(Size window, Rect newsPanel, const std::vector<RegionPart>& parts) {
    PixelMask region(window);
    region.Set(newsPanel);
    for (const RegionPart& part : parts) {
        // Set first, so that the toggles below clear pixels; a later part's rectangle fills holes
        // cut by earlier ones.
        region.Set(part.rect);
        if (!part.picture || !part.picture->HasAlpha()) continue;
        const Image& picture = *part.picture;
        for (int y = 0; y < picture.Height(); ++y) {
            const std::uint32_t* row = picture.Row(y);
            for (int x = 0; x < picture.Width(); ++x)
                if (AlphaOf(row[x]) == 0) region.Toggle({part.rect.x + x, part.rect.y + y});
        }
    }
    return region;
}

PixelMask BuildDragMask(Size size, const std::vector<Rect>& dragAreas) {
    PixelMask mask(size);
    for (const Rect& area : dragAreas) mask.Set(area);
    return mask;
}

}  // namespace vorn
