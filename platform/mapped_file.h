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
    // As Map(file), for a file that another program may shorten while it is
    // mapped (a player's file that a patch starts from): a byte that the file
    // no longer has reads as zero instead of ending the process, and the
    // mapping stops being Intact. Null also when no guard can be had (the
    // caller then goes without the file).
    static std::shared_ptr<const MappedFile> MapGuarded(const UniqueFd& file);

    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const std::byte> Bytes() const { return {address_, size_}; }
    // False once a guarded mapping may have read bytes that are not the
    // file's: the file is now shorter than was mapped, or pages of it read
    // as zeros because it was cut (or could not be read). Decide on the
    // bytes only after the last read of them. An unguarded mapping is always
    // Intact, and so is any mapping where the system refuses to shorten a
    // mapped file (Windows).
    bool Intact() const;

private:
    struct Guard;  // what keeps a cut file from ending the process, where the system needs one

    MappedFile(const std::byte* address, std::size_t size, std::intptr_t section = 0);

    const std::byte* address_;
    std::size_t size_;
    [[maybe_unused]] std::intptr_t section_;  // the system's handle of the mapping, where it has one
    std::unique_ptr<Guard> guard_;
};

}  // namespace platform
