#include "platform/mapped_file.h"

#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/posix/zero_fill_guard.h"

namespace platform {

struct MappedFile::Guard {
    Guard(const std::byte* address, std::size_t size, UniqueFd watched)
        : zeros(address, size), file(std::move(watched)) {}
    posix::ZeroFillGuard zeros;
    // The file itself, to tell one that is now shorter than was mapped: the
    // bytes past its new end on its last page read as zeros with no fault.
    UniqueFd file;
};

namespace {

struct Mapping {
    const std::byte* address = nullptr;  // null: none
    std::size_t size = 0;
};

// The whole of a regular file that is not empty.
Mapping MapWhole(const UniqueFd& file) {
    if (!file) return {};
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) return {};
    const auto size = static_cast<std::size_t>(status.st_size);
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.Get(), 0);
    if (address == MAP_FAILED) return {};
    return {static_cast<const std::byte*>(address), size};
}

}  // namespace

MappedFile::MappedFile(const std::byte* address, std::size_t size, std::intptr_t section)
    : address_(address), size_(size), section_(section) {}

std::shared_ptr<const MappedFile> MappedFile::Map(const std::filesystem::path& file) {
    return Map(UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC)));  // the mapping keeps the file
}

std::shared_ptr<const MappedFile> MappedFile::Map(const UniqueFd& file) {
    const Mapping whole = MapWhole(file);
    if (!whole.address) return nullptr;
    return std::shared_ptr<const MappedFile>(new MappedFile(whole.address, whole.size));
}

std::shared_ptr<const MappedFile> MappedFile::MapGuarded(const UniqueFd& file) {
    const Mapping whole = MapWhole(file);
    if (!whole.address) return nullptr;
    std::shared_ptr<MappedFile> mapped(new MappedFile(whole.address, whole.size));  // unmapped again on failure
    UniqueFd watched(::fcntl(file.Get(), F_DUPFD_CLOEXEC, 0));
    if (!watched) return nullptr;
    mapped->guard_ = std::make_unique<Guard>(whole.address, whole.size, std::move(watched));
    if (!mapped->guard_->zeros.Active()) return nullptr;
    return mapped;
}

bool MappedFile::Intact() const {
    if (!guard_) return true;
    struct stat status {};
    return !guard_->zeros.Filled() && ::fstat(guard_->file.Get(), &status) == 0 &&
           static_cast<std::uint64_t>(status.st_size) >= size_;
}

MappedFile::~MappedFile() {
    guard_.reset();  // before the pages go: nothing may find the range in the guard's table after that
    ::munmap(const_cast<std::byte*>(address_), size_);
}

}  // namespace platform
