#pragma once
// Local files against the list: their MD5 digests.
#include <string>

#include "core/entry.h"

namespace vorn {

// MD5 of a local file in 64 KiB blocks; false (after a notice box for a file
// that exists but cannot be opened) when no digest could be made.
bool HashFile(const std::u16string& path, Digest& digest);

}  // namespace vorn
