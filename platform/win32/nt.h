/*
 * Declares by hand the status codes, structures, constants and functions for calling ntdll
 * directly. A caller points an ObjectAttributes at a folder handle and a UnicodeString, opens the
 * name with NtCreateFile, and passes the resulting handle to the set and query calls, which read
 * or fill the information structures. Failures come back as the returned Status, not through
 * GetLastError; RtlNtStatusToDosError turns one into a Win32 code. The system reads these
 * structures as raw memory, so the order and types of their fields must stay as they are.
 */
#pragma once
// The few native (ntdll) calls the file layer makes, declared from their
// documented signatures: they open and rename names relative to a folder
// handle, which the Win32 file calls cannot. Link with -lntdll.
#include <windows.h>

namespace platform::nt {

using Status = LONG;  // NTSTATUS

// The severity sits in the top bits, so errors (0xC...) and warnings (0x8...) are negative as a
// LONG. kNoMoreFiles, 0x80000006, therefore counts as not succeeded although it only ends a
// listing.
inline bool Succeeded(Status status) { return status >= 0; }

inline constexpr Status kObjectNameNotFound = static_cast<Status>(0xC0000034);
inline constexpr Status kObjectNameCollision = static_cast<Status>(0xC0000035);
inline constexpr Status kObjectPathNotFound = static_cast<Status>(0xC000003A);
inline constexpr Status kObjectNameInvalid = static_cast<Status>(0xC0000033);
inline constexpr Status kAccessDenied = static_cast<Status>(0xC0000022);
inline constexpr Status kSharingViolation = static_cast<Status>(0xC0000043);
inline constexpr Status kDeletePending = static_cast<Status>(0xC0000056);
inline constexpr Status kDiskFull = static_cast<Status>(0xC000007F);
inline constexpr Status kFileIsADirectory = static_cast<Status>(0xC00000BA);
inline constexpr Status kNotADirectory = static_cast<Status>(0xC0000103);
inline constexpr Status kDirectoryNotEmpty = static_cast<Status>(0xC0000101);
inline constexpr Status kNoMoreFiles = static_cast<Status>(0x80000006);
inline constexpr Status kStoppedOnSymlink = static_cast<Status>(0x8000002D);

// Lengths count bytes, two for each WCHAR: "abc" has Length 6. The text need not end in a null, so
// read no further than Length.
struct UnicodeString {
    USHORT Length;  // in bytes, without a terminator
    USHORT MaximumLength;
    PWSTR Buffer;
};

// Length must be set to the size of this structure. ObjectName is resolved relative to
// RootDirectory when that is not null, and is held by pointer, so the string must outlive the
// call.
struct ObjectAttributes {
    ULONG Length;
    HANDLE RootDirectory;
    UnicodeString* ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};

struct IoStatusBlock {
    union {
        Status status;
        PVOID pointer;
    };
    ULONG_PTR Information;
};

// Create dispositions and options of NtCreateFile.
inline constexpr ULONG kFileOpen = 1;
inline constexpr ULONG kFileCreate = 2;
inline constexpr ULONG kFileOpenIf = 3;
inline constexpr ULONG kFileOverwriteIf = 5;
inline constexpr ULONG kDirectoryFile = 0x00000001;
// Needs SYNCHRONIZE in the requested access, or NtCreateFile refuses the call.
inline constexpr ULONG kSynchronousIoNonAlert = 0x00000020;
inline constexpr ULONG kNonDirectoryFile = 0x00000040;
// Opens a link itself instead of following it to its target.
inline constexpr ULONG kOpenReparsePoint = 0x00200000;
// Belongs in ObjectAttributes.Attributes, not among the create options, where the same 0x40 means
// kNonDirectoryFile.
inline constexpr ULONG kObjCaseInsensitive = 0x00000040;

// Information classes.
inline constexpr int kFileRenameInformation = 10;
inline constexpr int kFileDispositionInformation = 13;
inline constexpr int kFileFsSizeInformation = 3;
inline constexpr int kFileDirectoryInformation = 1;
// The object's name: a UnicodeString followed by its characters.
inline constexpr int kObjectNameInformation = 1;

// Entries are packed one after another in the buffer: NextEntryOffset counts bytes from the start
// of this entry, and 0 marks the last. FileName runs on past its declared single character for
// FileNameLength bytes, without a terminator.
struct FileDirectoryInformation {
    ULONG NextEntryOffset;
    ULONG FileIndex;
    LARGE_INTEGER CreationTime;
    LARGE_INTEGER LastAccessTime;
    LARGE_INTEGER LastWriteTime;
    LARGE_INTEGER ChangeTime;
    LARGE_INTEGER EndOfFile;
    LARGE_INTEGER AllocationSize;
    ULONG FileAttributes;
    ULONG FileNameLength;  // in bytes
    WCHAR FileName[1];
};

struct FileRenameInformation {
    BOOLEAN ReplaceIfExists;
    HANDLE RootDirectory;
    ULONG FileNameLength;  // in bytes
    WCHAR FileName[1];
};

struct FileDispositionInformation {
    BOOLEAN DeleteFile;
};

// Free bytes are the product of three fields: 1000 available units of 8 sectors of 512 bytes are
// 4,096,000 bytes. Multiply in 64 bits.
struct FileFsSizeInformation {
    LARGE_INTEGER TotalAllocationUnits;
    LARGE_INTEGER AvailableAllocationUnits;  // for the caller (quotas applied)
    ULONG SectorsPerAllocationUnit;
    ULONG BytesPerSector;
};

extern "C" {
Status NTAPI NtCreateFile(HANDLE* file, ACCESS_MASK access, ObjectAttributes* attributes, IoStatusBlock* io,
                          LARGE_INTEGER* allocationSize, ULONG fileAttributes, ULONG shareAccess,
                          ULONG createDisposition, ULONG createOptions, PVOID eaBuffer, ULONG eaLength);
Status NTAPI NtSetInformationFile(HANDLE file, IoStatusBlock* io, PVOID information, ULONG length, int infoClass);
Status NTAPI NtQueryVolumeInformationFile(HANDLE file, IoStatusBlock* io, PVOID information, ULONG length,
                                          int infoClass);
Status NTAPI NtQueryDirectoryFile(HANDLE folder, HANDLE event, PVOID apcRoutine, PVOID apcContext, IoStatusBlock* io,
                                  PVOID information, ULONG length, int infoClass, BOOLEAN singleEntry,
                                  UnicodeString* fileName, BOOLEAN restartScan);
Status NTAPI NtQueryObject(HANDLE handle, int infoClass, PVOID information, ULONG length, ULONG* returned);
ULONG NTAPI RtlNtStatusToDosError(Status status);
}

}  // namespace platform::nt
