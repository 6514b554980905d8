#include "platform/mapped_file.h"

#include "platform/win32/native.h"

namespace platform {

// Windows refuses to shorten a file while a view of it is mapped
// (ERROR_USER_MAPPED_FILE), so a mapping here needs no guard.
struct MappedFile::Guard {};

MappedFile::MappedFile(const std::byte* address, std::size_t size, std::intptr_t section)
    : address_(address), size_(size), section_(section) {}

// Not mapped by path on Windows yet: those callers read the file instead.
std::shared_ptr<const MappedFile> MappedFile::Map(const std::filesystem::path&) { return nullptr; }

std::shared_ptr<const MappedFile> MappedFile::Map(const UniqueFd& file) {
    if (!file) return nullptr;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(win32::AsHandle(file.Get()), &size) || size.QuadPart <= 0) return nullptr;
    // The section holds the file open on its own; the handle may close.
    const HANDLE section = ::CreateFileMappingW(win32::AsHandle(file.Get()), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!section) return nullptr;
    const void* view = ::MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
    if (!view) {
        ::CloseHandle(section);
        return nullptr;
    }
    return std::shared_ptr<const MappedFile>(new MappedFile(static_cast<const std::byte*>(view),
                                                            static_cast<std::size_t>(size.QuadPart),
                                                            reinterpret_cast<std::intptr_t>(section)));
}

std::shared_ptr<const MappedFile> MappedFile::MapGuarded(const UniqueFd& file) { return Map(file); }

bool MappedFile::Intact() const { return true; }

MappedFile::~MappedFile() {
    if (address_) ::UnmapViewOfFile(address_);
    if (section_) ::CloseHandle(reinterpret_cast<HANDLE>(section_));
}

}  // namespace platform
