#include "platform/atomic_file.h"

#include <windows.h>
// The system's own ReplaceFile macro would rename ours, and callers that do
// not see <windows.h> would miss it.
#undef ReplaceFile

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/win32/error.h"
#include "platform/win32/native.h"
#include "platform/win32/relative.h"

namespace platform {

namespace {

using win32::AsFd;
using win32::AsHandle;

// A name beside `leaf` that no other writer, in this process or another,
// uses at the same time (creating it only when new settles any remaining race).
std::string TemporaryName(const std::string& leaf, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    return leaf + ".tmp-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++) +
           (attempt ? "-" + std::to_string(attempt) : std::string());
}

HANDLE DuplicateOf(HANDLE handle) {
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return INVALID_HANDLE_VALUE;
    return copy;
}

std::filesystem::path FromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

// Permission bits mean nothing to Windows' files; ReplaceOptions::mode is not applied.
AtomicFile::AtomicFile(std::filesystem::path target, ReplaceOptions options)
    : leaf_(win32::Narrow(target.filename().native())), options_(options) {
    const std::filesystem::path parent = target.parent_path();
    const Folder folder = Folder::At(parent.empty() ? std::filesystem::path(L".") : parent);
    temp_ = parent / FromUtf8(TemporaryName(leaf_, 0));
    if (!folder.IsOpen()) {
        error_ = errno ? errno : ENOENT;
        return;
    }
    folder_ = UniqueFd(AsFd(DuplicateOf(AsHandle(folder.Fd()))));
    if (!folder_) {
        error_ = win32::LastErrno();
        return;
    }
    Create();
    temp_ = parent / FromUtf8(tempLeaf_);
}

AtomicFile::AtomicFile(const Folder& folder, std::string leaf, ReplaceOptions options)
    : leaf_(std::move(leaf)), options_(options) {
    folder_ = UniqueFd(folder.IsOpen() ? AsFd(DuplicateOf(AsHandle(folder.Fd()))) : -1);
    if (!folder_) {
        error_ = folder.IsOpen() ? win32::LastErrno() : EBADF;
        return;
    }
    Create();
    temp_ = FromUtf8(tempLeaf_);
}

void AtomicFile::Create() {
    std::wstring leaf;
    if (leaf_ == "." || leaf_ == ".." || leaf_.find_first_of("\\/") != std::string::npos ||
        (error_ = win32::ComponentName(leaf_, leaf)) != 0) {
        if (error_ == 0) error_ = EINVAL;
        return;
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        tempLeaf_ = TemporaryName(leaf_, attempt);
        std::wstring temp;
        if ((error_ = win32::ComponentName(tempLeaf_, temp)) != 0) return;
        HANDLE handle;
        // DELETE: the open file is renamed over the target, or removed, by its handle.
        const nt::Status status = win32::OpenRelative(
            AsHandle(folder_.Get()), temp, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, nt::kFileCreate,
            nt::kNonDirectoryFile | nt::kOpenReparsePoint, handle, FILE_SHARE_READ | FILE_SHARE_DELETE);
        if (nt::Succeeded(status)) {
            file_ = UniqueFd(AsFd(handle));
            return;
        }
        if (status != nt::kObjectNameCollision) {
            error_ = win32::ErrnoFromStatus(status);
            return;
        }
    }
    error_ = EEXIST;
}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Write(const void* data, std::size_t size) {
    if (error_ != 0) return false;
    if (WriteAll(file_.Get(), data, size) != size) error_ = errno ? errno : EIO;
    return error_ == 0;
}

bool AtomicFile::Sync() {
    if (error_ == 0 && !::FlushFileBuffers(AsHandle(file_.Get()))) error_ = win32::LastErrno();
    return error_ == 0;
}

int AtomicFile::Commit() {
    if (!file_) return error_ ? error_ : EBADF;  // never created, or committed already
    if (error_ == 0 && options_.sync && !::FlushFileBuffers(AsHandle(file_.Get()))) error_ = win32::LastErrno();
    // The open file itself is renamed within the folder held open: nothing on
    // the way to the folder is looked up again, and a link at the target is
    // replaced, not followed.
    std::wstring leaf;
    if (error_ == 0) win32::ComponentName(leaf_, leaf);
    if (error_ == 0) error_ = win32::RenameOpenFile(AsHandle(file_.Get()), AsHandle(folder_.Get()), leaf);
    if (error_ != 0) win32::DeleteOnClose(AsHandle(file_.Get()));
    if (!file_.Reset() && error_ == 0) error_ = errno ? errno : EIO;
    return error_;
}

void AtomicFile::Discard() {
    if (!file_) return;  // nothing of ours (not created, or committed)
    win32::DeleteOnClose(AsHandle(file_.Get()));
    file_.Reset();
}

}  // namespace platform
