#pragma once
// Local files against the list: their MD5 digests.
#include <optional>
#include <string>

#include "core/entry.h"

namespace vorn {

// MD5 of a local file in 64 KiB blocks; false (after a notice box for a file
// that exists but cannot be opened) when no digest could be made.
bool HashFile(const std::u16string& path, Digest& digest);

// MD5 of what `fd` reads from where it stands to its end, in 64 KiB blocks:
// the one digest of local files that the check, the patch offers and the
// self-update share. `whole` is false when a read failed (the digest then
// covers the bytes before it). None when an MD5 step failed; throws
// platform::LibraryError when no digest can be started.
std::optional<Digest> DigestToEnd(int fd, bool& whole);

}  // namespace vorn
