#include "frontends/win32/region.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace vorn::win32 {
namespace {

// The runs [left, right) of one row.
std::vector<std::pair<int, int>> Runs(const std::uint8_t* row, int width) {
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < width;) {
        while (x < width && row[x] == 0) ++x;
        const int left = x;
        while (x < width && row[x] != 0) ++x;
        if (x > left) runs.emplace_back(left, x);
    }
    return runs;
}

}  // namespace

HRGN RegionFromMask(std::span<const std::uint8_t> mask, int width, int height) {
    if (width <= 0 || height <= 0 || mask.size() < std::size_t(width) * height) return ::CreateRectRgn(0, 0, 0, 0);
    std::vector<RECT> rectangles;
    std::vector<std::pair<int, int>> previous;
    std::size_t bandStart = 0;  // the rectangles of the band the previous row belongs to
    for (int y = 0; y < height; ++y) {
        auto runs = Runs(mask.data() + std::size_t(y) * width, width);
        if (y > 0 && runs == previous) {
            for (std::size_t i = bandStart; i < rectangles.size(); ++i) rectangles[i].bottom = y + 1;
            continue;
        }
        bandStart = rectangles.size();
        for (const auto& [left, right] : runs) rectangles.push_back({left, y, right, y + 1});
        previous = std::move(runs);
    }
    std::vector<std::byte> data(sizeof(RGNDATAHEADER) + rectangles.size() * sizeof(RECT));
    RGNDATAHEADER header{};
    header.dwSize = sizeof header;
    header.iType = RDH_RECTANGLES;
    header.nCount = DWORD(rectangles.size());
    header.nRgnSize = DWORD(rectangles.size() * sizeof(RECT));
    header.rcBound = {0, 0, width, height};
    std::memcpy(data.data(), &header, sizeof header);
    if (!rectangles.empty()) std::memcpy(data.data() + sizeof header, rectangles.data(), rectangles.size() * sizeof(RECT));
    const HRGN region = ::ExtCreateRegion(nullptr, DWORD(data.size()), reinterpret_cast<const RGNDATA*>(data.data()));
    if (!region) throw std::runtime_error("ExtCreateRegion");
    return region;
}

}  // namespace vorn::win32
