#pragma once
// PNG files decoded into the skin's pictures: 8-bit RGB and RGBA files by
// hand over libdeflate (the skin's own art; see png_reencode.h), every other
// kind by libpng. A build for a system with a codec of its own may compile
// another unit in this one's place: this unit holds nothing else.
#include <cstddef>
#include <span>

#include "skin/image.h"

namespace vorn {

// The pixels as the file stores them: straight alpha for files with alpha
// (or a transparent colour), opaque for the others; no gamma or colour-space
// conversion. Usable on any thread. Throws std::runtime_error for bytes that
// are no PNG file.
Image DecodePng(std::span<const std::byte> png);

}  // namespace vorn
