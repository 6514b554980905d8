#pragma once
// A file's bytes mapped read-only into memory: pages come from the file when
// first touched and are shared with the system's file cache, so nothing is
// copied, and what is never touched is never read.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "platform/files.h"

namespace platform {

class MappedFile {
public:
    // The whole of `file`; null when it cannot be mapped (the caller reads
    // it instead) or is empty.
    static std::shared_ptr<const MappedFile> Map(const std::filesystem::path& file);
    // The whole of the open regular file `file` (the mapping holds the file
    // on its own, so `file` may close); null when it cannot be mapped or is empty.
    static std::shared_ptr<const MappedFile> Map(const UniqueFd& file);

    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const std::byte> Bytes() const { return {address_, size_}; }

private:
    MappedFile(const std::byte* address, std::size_t size, std::intptr_t section = 0)
        : address_(address), size_(size), section_(section) {}

    const std::byte* address_;
    std::size_t size_;
    [[maybe_unused]] std::intptr_t section_;  // the system's handle of the mapping, where it has one
};

}  // namespace platform
