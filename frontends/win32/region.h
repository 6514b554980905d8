#pragma once
// Window regions from the skin's pixel masks.
#include <windows.h>

#include "skin/skin_shape.h"

namespace vorn::win32 {

// The region of the set pixels of `mask` (from its runs); the caller owns it.
HRGN RegionFromMask(const PixelMask& mask);

}  // namespace vorn::win32
