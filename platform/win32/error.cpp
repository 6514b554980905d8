/*
 * Translates Windows failure codes into errno values, with one table for Win32 codes and one for
 * native statuses. A failed status that the native table lacks is converted to its Win32 code and
 * looked up in the other table, so both routes share the EIO fallback. LastErrno applies the Win32
 * table to the calling thread's last error.
 */
#include "platform/win32/error.h"

#include <cerrno>

namespace platform::win32 {
namespace {
constexpr DWORD kErrorStoppedOnSymlink = 681;  // not in mingw's headers
}  // namespace

int ErrnoFromWin32(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS: return 0;
        // UnflushedFiles::FlushAll takes ENOENT to mean the file was removed and ignores it, so
        // only codes for something absent belong in this group.
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
        // A file another program holds open (a running executable, say): "file in use".
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE: return ETXTBSY;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_INVALID_PARAMETER: return EINVAL;
        case ERROR_INVALID_HANDLE: return EBADF;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_CANT_RESOLVE_FILENAME:
        case kErrorStoppedOnSymlink: return ELOOP;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_NOT_SUPPORTED: return ENOTSUP;
        default: return EIO;
    }
}

int ErrnoFromStatus(nt::Status status) {
    switch (status) {
        case nt::kObjectNameNotFound:
        case nt::kObjectPathNotFound: return ENOENT;
        case nt::kObjectNameCollision: return EEXIST;
        case nt::kObjectNameInvalid: return EINVAL;
        // StagedFile::Commit reacts to EACCES by looking for a link at the target and retrying the
        // rename.
        case nt::kAccessDenied:
        case nt::kDeletePending: return EACCES;
        case nt::kSharingViolation: return ETXTBSY;
        case nt::kDiskFull: return ENOSPC;
        // Listed here because the system's own conversion turns this status into access denied,
        // which would end as EACCES.
        case nt::kFileIsADirectory: return EISDIR;
        case nt::kNotADirectory: return ENOTDIR;
        case nt::kDirectoryNotEmpty: return ENOTEMPTY;
        case nt::kStoppedOnSymlink: return ELOOP;
        // Success statuses other than zero also give 0.
        default: return nt::Succeeded(status) ? 0 : ErrnoFromWin32(nt::RtlNtStatusToDosError(status));
    }
}

int LastErrno() {
    // Read before anything else, as another Win32 call could overwrite the code.
    const int error = ErrnoFromWin32(::GetLastError());
    errno = error;
    return error;
}

}  // namespace platform::win32
