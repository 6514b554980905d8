/*
 * Works out rectangle overlaps and estimates font figures from pixel size alone, with each font's
 * id leading back to its stored size.
 */
#include "window/news/news_painter.h"

#include <algorithm>

namespace vorn {

NewsRect NewsRect::Intersected(const NewsRect& other) const {
    const int left = std::max(x, other.x), top = std::max(y, other.y);
    const int right = std::min(x + width, other.x + other.width), bottom = std::min(y + height, other.y + other.height);
    // Boxes that only touch, such as x 0 to 10 and 10 to 20, give the all-zero rectangle.
    return right > left && bottom > top ? NewsRect{left, top, right - left, bottom - top} : NewsRect{};
}

NewsFontId EstimatingPainter::CreateFont(const NewsFont& font, NewsFontMetrics& metrics) {
    const int size = std::max(1, font.pixelSize);
    metrics.ascent = size * 4 / 5;
    metrics.descent = size / 5;
    metrics.height = size;
    metrics.xHeight = size / 2;
    sizes_.push_back(size);
    return sizes_.size();
}

void EstimatingPainter::DeleteFont(NewsFontId font) {
    // Zeroed, not erased: erasing would shift the ids of later fonts.
    if (font >= 1 && font <= sizes_.size()) sizes_[font - 1] = 0;
}

int EstimatingPainter::TextWidth(std::string_view utf8, NewsFontId font) {
    if (font < 1 || font > sizes_.size()) return 0;
    // Counts bytes, not characters: 10 bytes at size 16 give 80.
    return static_cast<int>(utf8.size()) * sizes_[font - 1] / 2;
}

std::string EstimatingPainter::ChangeCase(std::string_view utf8, NewsTextCase) { return std::string(utf8); }

}  // namespace vorn
