#pragma once
// PNG files decoded without Qt's image plugins: libpng directly where it
// gives exactly what Qt's reader gives, Qt's reader for the rest.
#include <QImage>
#include <cstddef>
#include <span>

namespace vorn {

// A PNG file decoded as ImagePack::GetImage decodes it (Qt's formats and
// pixels), or premultiplied (ARGB32_Premultiplied); usable on any thread,
// before the application object exists. Throws std::runtime_error for bytes
// that are no PNG file.
QImage DecodePng(std::span<const std::byte> png, bool premultiplied);

}  // namespace vorn
