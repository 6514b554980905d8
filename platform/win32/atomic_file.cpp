#include "platform/atomic_file.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/win32/error.h"
#include "platform/win32/native.h"

namespace platform {

namespace {

// A name beside `target` that no other writer, in this process or another,
// uses at the same time (CREATE_NEW settles any remaining race).
std::filesystem::path TemporaryName(const std::filesystem::path& target, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    return target.native() + L".tmp-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) +
           (attempt ? L"-" + std::to_wstring(attempt) : std::wstring());
}

HANDLE Handle(int fd) { return win32::AsHandle(fd); }

}  // namespace

// Permission bits mean nothing to Windows' files; ReplaceOptions::mode is not applied.
AtomicFile::AtomicFile(std::filesystem::path target, ReplaceOptions options)
    : target_(std::move(target)), options_(options) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temp_ = TemporaryName(target_, attempt);
        const HANDLE handle = ::CreateFileW(temp_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        fd_ = win32::AsFd(handle);
        if (fd_ >= 0 || ::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (fd_ < 0) error_ = win32::LastErrno();
}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Write(const void* data, std::size_t size) {
    if (error_ != 0) return false;
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
        if (!::WriteFile(Handle(fd_), p, chunk, &n, nullptr) || n == 0) {
            error_ = n == 0 && ::GetLastError() == ERROR_SUCCESS ? EIO : win32::LastErrno();
            return false;
        }
        p += n;
        size -= n;
    }
    return true;
}

bool AtomicFile::Sync() {
    if (error_ == 0 && !::FlushFileBuffers(Handle(fd_))) error_ = win32::LastErrno();
    return error_ == 0;
}

int AtomicFile::Commit() {
    if (error_ == 0 && options_.sync && !::FlushFileBuffers(Handle(fd_))) error_ = win32::LastErrno();
    if (fd_ < 0) return error_;  // never created
    if (!::CloseHandle(Handle(fd_)) && error_ == 0) error_ = win32::LastErrno();
    fd_ = -1;
    // Replacing renames over the target's own entry: a link there is replaced, not followed.
    if (error_ == 0 && !::MoveFileExW(temp_.c_str(), target_.c_str(),
                                      MOVEFILE_REPLACE_EXISTING | (options_.sync ? MOVEFILE_WRITE_THROUGH : 0)))
        error_ = win32::LastErrno();
    if (error_ != 0) ::DeleteFileW(temp_.c_str());
    return error_;
}

void AtomicFile::Discard() {
    if (fd_ < 0) return;  // nothing of ours (not created, or committed)
    ::CloseHandle(Handle(fd_));
    fd_ = -1;
    ::DeleteFileW(temp_.c_str());
}

int ReplaceFile(const std::filesystem::path& target, std::string_view content, const ReplaceOptions& options) {
    AtomicFile file(target, options);
    file.Write(content);
    return file.Commit();
}

}  // namespace platform
