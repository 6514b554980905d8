#pragma once
// Windows failures told as the errno values the platform headers promise.
#include <windows.h>

#include "platform/win32/nt.h"

namespace platform::win32 {

// errno for a Win32 error code (GetLastError()); EIO for one without a match.
int ErrnoFromWin32(DWORD error);

// errno for a native status.
int ErrnoFromStatus(nt::Status status);

// errno for GetLastError(), also stored in errno.
int LastErrno();

}  // namespace platform::win32
