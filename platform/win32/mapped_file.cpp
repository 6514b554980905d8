#include "platform/mapped_file.h"

namespace platform {

// Not mapped on Windows yet: the callers read the file instead.
std::shared_ptr<const MappedFile> MappedFile::Map(const std::filesystem::path&) { return nullptr; }

MappedFile::~MappedFile() = default;

}  // namespace platform
