// The parts of the file layer that are the same on every system.
#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "platform/files.h"
#include "platform/files_system.h"

namespace platform {
namespace {
// Free space is looked at again at least this often while a guarded file is written.
constexpr std::int64_t kFreeSpaceRecheckBytes = 16 * 1024 * 1024;
// A large file's content starts out to the disk in pieces of this size while
// it is still written, so that the flush before the pass ends waits for its
// last piece only, not for the whole file.
constexpr std::uint64_t kWriteOutBytes = 8 * 1024 * 1024;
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
    size_ += size;
    if (size_ - writingOut_ >= kWriteOutBytes) {
        StartWritingOut(file_, writingOut_, size_ - writingOut_);
        writingOut_ = size_;
    }
    return 0;
}

FileKind ExistenceProbe::Kind(const std::string& manifestPath) {
    const std::size_t last = manifestPath.find_last_of("\\/");
    if (last == std::string::npos || last == 0 || last + 1 == manifestPath.size())
        return KindAt(NativePath(manifestPath));
    // The folder is opened again only when it differs from the last one.
    const std::string_view folder(manifestPath.data(), last);
    const bool same =
        folder.size() == folder_.size() && std::equal(folder.begin(), folder.end(), folder_.begin(),
                                                      [](char a, char b) { return (a == '\\' ? '/' : a) == b; });
    if (!same) {
        folder_.assign(folder);
        std::replace(folder_.begin(), folder_.end(), '\\', '/');
        folderFd_ = OpenProbeFolder(folder_);
    }
    if (!folderFd_) return FileKind::Missing;
    return KindIn(folderFd_, manifestPath.c_str() + last + 1);
}

std::vector<std::byte> ReadFileBytes(const std::filesystem::path& path) {
    // Read straight into the result: the launcher reads its own executable
    // (several MiB) on every start.
    UniqueFd fd = OpenForReading(path);
    const auto size = RegularFileSize(fd);
    if (!size) throw std::runtime_error("cannot read " + path.string());
    std::vector<std::byte> bytes(static_cast<std::size_t>(*size));
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) bytes.resize(done + 65536);  // the file grew meanwhile
        const long n = ReadSome(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) throw std::runtime_error("cannot read " + path.string());
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace platform
