/*
 * Writes new content to a uniquely named temporary file in the target's own directory, then
 * renames it over the target. The first errno stays in error_ and turns later writes and the
 * rename into no-ops, which is why ReplaceFile can ignore the result of Write and look at Commit
 * alone. An open fd_ also marks the temporary file as ours to remove, so Commit and Discard both
 * set it to -1.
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

// A name beside `target` that no other writer, in this process or another,
// uses at the same time (O_EXCL settles any remaining race).
std::filesystem::path TemporaryName(const std::filesystem::path& target, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    return target.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
           (attempt ? "-" + std::to_string(attempt) : std::string());
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target, ReplaceOptions options)
    : target_(std::move(target)), options_(options) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temp_ = TemporaryName(target_, attempt);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // Only a taken name is worth another attempt; an error such as a missing folder would just
        // repeat.
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) error_ = errno;
}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Write(const void* data, std::size_t size) {
    if (error_ != 0) return false;
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        // Interrupted before a byte was written: the same range is tried again. A short write
        // instead advances p.
        if (n < 0 && errno == EINTR) continue;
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
    if (error_ == 0 && ::fsync(fd_) != 0) error_ = errno;
    return error_ == 0;
}

int AtomicFile::Commit() {
    if (error_ == 0 && options_.mode && ::fchmod(fd_, *options_.mode) != 0) error_ = errno;
    if (error_ == 0 && options_.sync && ::fsync(fd_) != 0) error_ = errno;
    if (fd_ < 0) return error_;  // never created
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    // Cleared even when close failed, so that the destructor does not close the number a second
    // time.
    fd_ = -1;
    if (error_ == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) error_ = errno;
    if (error_ != 0) ::unlink(temp_.c_str());
    return error_;
}

void AtomicFile::Discard() {
    if (fd_ < 0) return;  // nothing of ours (not created, or committed)
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
}

int ReplaceFile(const std::filesystem::path& target, std::string_view content, const ReplaceOptions& options) {
    AtomicFile file(target, options);
    file.Write(content);
    return file.Commit();
}

}  // namespace platform
