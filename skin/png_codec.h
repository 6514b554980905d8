#pragma once
// PNG files decoded without Qt's image plugins (8-bit RGB and RGBA files by
// hand over libdeflate, others by libpng where it gives exactly what Qt's
// reader gives, Qt's reader for the rest), and written for quick decoding.
#include <QImage>
#include <cstddef>
#include <span>
#include <vector>

namespace vorn {

// A PNG file decoded as ImagePack::GetImage decodes it (Qt's formats and
// pixels), or premultiplied (ARGB32_Premultiplied); usable on any thread,
// before the application object exists. Throws std::runtime_error for bytes
// that are no PNG file.
QImage DecodePng(std::span<const std::byte> png, bool premultiplied);

// The same picture as a PNG file that decodes quicker: rows without filters
// (a little larger), the strongest compression. A file whose pixels the
// short way of DecodePng does not read, or that comes out different, is
// returned as it is.
std::vector<std::byte> ReencodeForQuickDecoding(std::span<const std::byte> png);

}  // namespace vorn
