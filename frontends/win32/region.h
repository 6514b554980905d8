#pragma once
// Window regions from pictures of them.
#include <windows.h>

#include <cstdint>
#include <span>

namespace vorn::win32 {

// The region of the non-zero bytes of a width × height mask (rows from the
// top), as one run of rectangles per row, equal neighbouring rows merged.
// The caller owns the region.
HRGN RegionFromMask(std::span<const std::uint8_t> mask, int width, int height);

}  // namespace vorn::win32
