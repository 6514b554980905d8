#pragma once
// Names opened, renamed and removed relative to a folder handle, shared by
// the file layer's parts (files.cpp holds them).
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/win32/nt.h"

namespace platform::win32 {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// One name of a path as Windows will store it, or the errno why it cannot
// be one (EILSEQ, ENAMETOOLONG, EINVAL: a character Windows refuses, a
// device name, a trailing dot or space).
int ComponentName(std::string_view utf8, std::wstring& wide);

// NtCreateFile of `name` relative to `folder`; `out` is INVALID_HANDLE_VALUE on failure.
nt::Status OpenRelative(HANDLE folder, std::wstring_view name, ACCESS_MASK access, ULONG disposition, ULONG options,
                        HANDLE& out, ULONG share = kShareAll);

// Renames the open `file` (opened with DELETE access) to `leaf` in `folder`,
// replacing what stands there; a link there is replaced itself. Returns 0 or the errno.
int RenameOpenFile(HANDLE file, HANDLE folder, std::wstring_view leaf);

// Marks the open `file` (opened with DELETE access) to be removed when closed.
void DeleteOnClose(HANDLE file);

}  // namespace platform::win32
