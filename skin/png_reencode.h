#pragma once
// The pack writer's side of the PNG files: rewritten so that the short way
// of DecodePng reads them.
#include <cstddef>
#include <span>
#include <vector>

namespace vorn {

// The same picture as a PNG file that decodes quicker: rows without filters
// (a little larger), the strongest compression. A file whose pixels the
// short way of DecodePng does not read, or that comes out different, is
// returned as it is.
std::vector<std::byte> ReencodeForQuickDecoding(std::span<const std::byte> png);

}  // namespace vorn
