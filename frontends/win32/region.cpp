/*
 * Turns the runs of a pixel mask into one GDI region: a header and one rectangle per run are
 * packed into a single buffer, which the system reads in one call.
 */
#include "frontends/win32/region.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace vorn::win32 {

HRGN RegionFromMask(const PixelMask& mask) {
    const std::vector<Rect> runs = mask.Runs();
    std::vector<std::byte> data(sizeof(RGNDATAHEADER) + runs.size() * sizeof(RECT));
    RGNDATAHEADER header{};
    header.dwSize = sizeof header;
    header.iType = RDH_RECTANGLES;
    header.nCount = DWORD(runs.size());
    header.nRgnSize = DWORD(runs.size() * sizeof(RECT));
    header.rcBound = {0, 0, mask.Dimensions().width, mask.Dimensions().height};
    std::memcpy(data.data(), &header, sizeof header);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // GDI leaves a rectangle's right and bottom edges out of the region: a run at x 3, 5 wide,
        // covers pixels 3 to 7 and gets right edge 8.
        const RECT r{runs[i].x, runs[i].y, runs[i].Right(), runs[i].Bottom()};
        std::memcpy(data.data() + sizeof header + i * sizeof r, &r, sizeof r);
    }
    const HRGN region = ::ExtCreateRegion(nullptr, DWORD(data.size()), reinterpret_cast<const RGNDATA*>(data.data()));
    if (!region) throw std::runtime_error("ExtCreateRegion");
    return region;
}

}  // namespace vorn::win32
