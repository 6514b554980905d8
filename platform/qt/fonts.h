#pragma once
// Fonts for this process only, registered from bytes in memory.
#include <cstddef>
#include <span>

namespace platform {

// Registers a TrueType/OpenType font for the application; false when Qt
// cannot read it. The font stays registered until the process ends.
bool RegisterPrivateFont(std::span<const std::byte> fontFile);

}  // namespace platform
