#pragma once
// A file's bytes mapped read-only into memory: pages come from the file when
// first touched and are shared with the system's file cache, so nothing is
// copied, and what is never touched is never read.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>

namespace platform {

class MappedFile {
public:
    // The whole of `file`; null when it cannot be mapped (the caller reads
    // it instead) or is empty.
    static std::shared_ptr<const MappedFile> Map(const std::filesystem::path& file);

    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const std::byte> Bytes() const { return {address_, size_}; }

private:
    MappedFile(const std::byte* address, std::size_t size) : address_(address), size_(size) {}

    const std::byte* address_;
    std::size_t size_;
};

}  // namespace platform
