/*
 * Replaces a file by writing its new content to a temporary sibling and renaming that over the
 * target in Commit; until then the target keeps what it held. Both constructors hold the folder
 * open, and later steps name files relative to that descriptor. The first failure stays in error_,
 * which makes later writes fail and Commit discard the temporary.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace platform {

namespace {

// A name beside `leaf` that no other writer, in this process or another,
// uses at the same time (O_EXCL settles any remaining race).
std::string TemporaryName(const std::string& leaf, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    // For leaf "a.dat", process 812, counter 5 and attempt 2 this gives "a.dat.tmp-812-5-2";
    // attempt 0 adds no last part.
    return leaf + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
           (attempt ? "-" + std::to_string(attempt) : std::string());
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target, ReplaceOptions options)
    : leaf_(target.filename().string()), options_(options) {
    const std::filesystem::path parent = target.parent_path();
    folder_ = UniqueFd(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    temp_ = parent / TemporaryName(leaf_, 0);
    if (!folder_) {
        error_ = errno;
        return;
    }
    Create();
    temp_ = parent / tempLeaf_;
}

AtomicFile::AtomicFile(const Folder& folder, std::string leaf, ReplaceOptions options)
    : leaf_(std::move(leaf)), options_(options) {
    // A duplicate of its own, so the caller may close its Folder first.
    folder_ = UniqueFd(folder.IsOpen() ? ::fcntl(folder.Fd(), F_DUPFD_CLOEXEC, 0) : -1);
    if (!folder_) {
        error_ = folder.IsOpen() ? errno : EBADF;
        return;
    }
    Create();
    temp_ = tempLeaf_;
}

void AtomicFile::Create() {
    // The leaf must be a single name, or openat could resolve it outside the folder.
    if (leaf_.empty() || leaf_ == "." || leaf_ == ".." || leaf_.find('/') != std::string::npos) {
        error_ = EINVAL;
        return;
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        tempLeaf_ = TemporaryName(leaf_, attempt);
        file_ = UniqueFd(
            ::openat(folder_.Get(), tempLeaf_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        // Only a taken name is worth another try.
        if (file_ || errno != EEXIST) break;
    }
    if (!file_) error_ = errno;
}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Write(const void* data, std::size_t size) {
    if (error_ != 0) return false;
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(file_.Get(), p, size);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as EIO, as retrying it could loop forever.
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool AtomicFile::Sync() {
    if (error_ == 0 && ::fsync(file_.Get()) != 0) error_ = errno;
    return error_ == 0;
}

int AtomicFile::Commit() {
    if (!file_) return error_ ? error_ : EBADF;  // never created, or committed already
    if (error_ == 0 && options_.mode && ::fchmod(file_.Get(), *options_.mode) != 0) error_ = errno;
    // Mode and data are settled before the rename, so the final name never shows a half-prepared
    // file.
    if (error_ == 0 && options_.sync && ::fsync(file_.Get()) != 0) error_ = errno;
    // Closing also disarms Discard, which acts only while file_ is open.
    if (!file_.Reset() && error_ == 0) error_ = errno;
    if (error_ == 0 && ::renameat(folder_.Get(), tempLeaf_.c_str(), folder_.Get(), leaf_.c_str()) != 0) error_ = errno;
    if (error_ != 0) ::unlinkat(folder_.Get(), tempLeaf_.c_str(), 0);
    return error_;
}

void AtomicFile::Discard() {
    if (!file_) return;  // nothing of ours (not created, or committed)
    file_.Reset();
    ::unlinkat(folder_.Get(), tempLeaf_.c_str(), 0);
}

}  // namespace platform
