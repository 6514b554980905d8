#pragma once
// What the portable parts of the file layer (files_common.cpp) ask of each
// system's implementation.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"

namespace platform {

// The folder at `folder` ("/" separated, links followed) for KindIn; closed when it cannot be opened.
UniqueFd OpenProbeFolder(const std::string& folder);

// What stands at `path`, or at `name` in `folder` (a link is followed).
FileKind KindAt(const std::filesystem::path& path);
FileKind KindIn(const UniqueFd& folder, const char* name);

// The size of an open file; none when it is no regular file or cannot be asked.
std::optional<std::uint64_t> RegularFileSize(const UniqueFd& file);

// Starts writing `length` bytes from `offset` of a file out to its disk
// without waiting for them; a hint that may do nothing.
void StartWritingOut(const UniqueFd& file, std::uint64_t offset, std::uint64_t length);

}  // namespace platform
