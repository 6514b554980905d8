#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::shared_ptr<const MappedFile> MappedFile::Map(const std::filesystem::path& file) {
    return Map(UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC)));  // the mapping keeps the file
}

std::shared_ptr<const MappedFile> MappedFile::Map(const UniqueFd& file) {
    if (!file) return nullptr;
    struct stat status {};
    void* address = MAP_FAILED;
    if (::fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        address = ::mmap(nullptr, std::size_t(status.st_size), PROT_READ, MAP_PRIVATE, file.Get(), 0);
    if (address == MAP_FAILED) return nullptr;
    return std::shared_ptr<const MappedFile>(
        new MappedFile(static_cast<const std::byte*>(address), std::size_t(status.st_size)));
}

MappedFile::~MappedFile() { ::munmap(const_cast<std::byte*>(address_), size_); }

}  // namespace platform
