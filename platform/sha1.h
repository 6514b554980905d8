#pragma once
// SHA-1 digests of a buffer at once, from the system's cryptography (OpenSSL
// on Linux, CNG on Windows): the image pack's checksum.
#include <array>
#include <cstddef>
#include <span>

namespace platform {

using Sha1Digest = std::array<std::byte, 20>;

// Throws LibraryError when the library refuses.
Sha1Digest Sha1(std::span<const std::byte> bytes);

}  // namespace platform
