// The parts of the file layer that are the same on every system.
#include <algorithm>
#include <cerrno>

#include "platform/files.h"

namespace platform {
namespace {
// Free space is looked at again at least this often while a guarded file is written.
constexpr std::int64_t kFreeSpaceRecheckBytes = 16 * 1024 * 1024;
}  // namespace

std::pair<std::string, std::string> SplitFolderAndLeaf(std::string_view path) {
    const std::size_t last = path.find_last_of("\\/");
    if (last == std::string_view::npos) return {std::string(), std::string(path)};
    return {std::string(path.substr(0, last)), std::string(path.substr(last + 1))};
}

void StagedFile::KeepFree(std::int64_t bytes) {
    reserve_ = bytes > 0 ? bytes : 0;
    budget_ = 0;
}

int StagedFile::Write(const void* data, std::size_t size, std::size_t& written) {
    written = 0;
    const auto amount = static_cast<std::int64_t>(size);
    if (reserve_ > 0 && budget_ < amount) {
        const std::int64_t free = folder_.FreeBytes();
        if (free >= 0) budget_ = std::min(free - reserve_, kFreeSpaceRecheckBytes);
        if (free >= 0 && budget_ < amount) return ENOSPC;
    }
    errno = 0;
    written = WriteAll(file_.Get(), data, size);
    if (written != size) return errno ? errno : EIO;
    budget_ -= amount;
    return 0;
}

}  // namespace platform
