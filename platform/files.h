#pragma once
// Files on the local file system.
//
// Paths reach this layer as the manifest writes them (backslash-separated,
// relative to the working folder); they become POSIX paths only here. The
// decimal "system error code" of a failure is errno.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A manifest-style path (UTF-8, "\" or "/" separated) as a native path.
std::filesystem::path NativePath(const std::string& utf8Path);

// Why a relative path from outside may not be used under a base folder, or
// empty when it may. Refused: empty paths, absolute paths, drive letters,
// ".." components, NUL bytes, and paths that pass through a symbolic link
// pointing outside `base`.
std::string UnsafePathReason(const std::string& utf8Path, const std::filesystem::path& base = ".");

// An owned POSIX file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    explicit operator bool() const { return IsOpen(); }
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor; returns false (errno set) when close reported an error.
    bool Reset(int fd = -1);

private:
    int fd_ = -1;
};

// A folder held open. Paths beneath it are walked one component at a time
// and never through a symbolic link, so that no link in the game folder,
// however it came there or when, can lead a write outside it.
class Folder {
public:
    Folder() = default;
    explicit Folder(UniqueFd fd) : fd_(std::move(fd)) {}

    // The process's working folder; closed (errno set) when it cannot be opened.
    static Folder Working();
    // The folder at `path`, links on the way followed (a place the caller
    // chose, not one from outside); closed (errno set) when it cannot be opened.
    static Folder At(const std::filesystem::path& path);

    bool IsOpen() const { return fd_.IsOpen(); }
    int Fd() const { return fd_.Get(); }

    // The folder at `relative` ("\" or "/" separated; empty: this one) beneath
    // this one. Every component must be a real folder: a symbolic link fails
    // with ELOOP, anything else that is no folder with ENOTDIR, ".." with
    // EACCES. With `create`, missing folders are made (a file or a link in
    // the way of one gives EEXIST). On failure the result is closed and
    // `error` holds the errno; on success `error` is 0.
    Folder Descend(std::string_view relative, bool create, int& error) const;

    // Bytes an unprivileged writer may still use on this folder's file system; -1 when unknown.
    std::int64_t FreeBytes() const;

    // Flushes to the disk every file this process committed (StagedFile)
    // since the last call, with the folders that hold them and those in which
    // Descend made a folder: one step for all files, not one per file. False
    // (errno set) when that failed.
    bool SyncFileSystem() const;

    // Removes the staged files (see StagedFile) that a pass which was cut off
    // left in this folder. Returns how many were removed. With `partLeaves`,
    // the names of the files whose part files (see OpenPartFile) lie here are
    // added to it, from the same reading of the folder.
    std::size_t RemoveStagedFiles(std::vector<std::string>* partLeaves = nullptr) const;

    // The names of the files whose part files lie in this folder.
    std::vector<std::string> PartFileLeaves() const;

    // The names (UTF-8) of the folders in this one: real folders only, never
    // a link or any other reparse point.
    std::vector<std::string> Subfolders() const;

private:
    UniqueFd fd_;
};

// Whether a name in a folder is a staged file's (see StagedFile). Staged
// names take a form that no name taken from a manifest path can take on the
// system at hand.
bool IsStagedName(std::string_view name);

// "a\b\c.dat" -> {"a\b", "c.dat"}; "c.dat" -> {"", "c.dat"}. Either separator.
std::pair<std::string, std::string> SplitFolderAndLeaf(std::string_view path);

// A file that is written under a name of the launcher's own in the folder of
// its final name, and renamed over that name only when committed. Until then
// the final name keeps what it held; a staged file that is not committed is
// removed (at the latest by the destructor).
class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile() { Discard(); }
    StagedFile(StagedFile&&) noexcept = default;
    StagedFile& operator=(StagedFile&& other) noexcept {
        if (this != &other) {
            Discard();
            folder_ = std::move(other.folder_);
            file_ = std::move(other.file_);
            stagedName_ = std::move(other.stagedName_);
            leaf_ = std::move(other.leaf_);
            reserve_ = other.reserve_;
            budget_ = other.budget_;
            size_ = other.size_;
            writingOut_ = other.writingOut_;
        }
        return *this;
    }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Starts a staged file for the name `leaf` in `folder`. Returns 0 or the
    // errno; EISDIR when a folder sits at `leaf`.
    int Create(const Folder& folder, const std::string& leaf);
    bool IsOpen() const { return file_.IsOpen(); }

    // While writing, keep at least `bytes` free on the file system (0: no
    // guard); a write that would go below fails with ENOSPC.
    void KeepFree(std::int64_t bytes);

    // Writes all bytes. Returns 0 or the errno; `written` tells how many went out.
    int Write(const void* data, std::size_t size, std::size_t& written);

    // Gives the file the execute bits of its read bits.
    void MarkExecutable();

    // Closes the file and renames it over its final name; a symbolic link
    // there is replaced itself, its target is not touched. Returns 0 or the
    // errno; on failure the staged file is removed.
    int Commit();

    // Removes the staged file (nothing when none is open).
    void Discard();

private:
    Folder folder_;
    UniqueFd file_;
    std::string stagedName_;
    std::string leaf_;
    std::int64_t reserve_ = 0;
    std::int64_t budget_ = 0;  // bytes that may still be written before free space is looked at again
    std::uint64_t size_ = 0;        // bytes written
    std::uint64_t writingOut_ = 0;  // bytes before it that are on their way to the disk
};

// A part file keeps what has arrived of a file's content whose transfer was
// cut, for the next transfer to go on from. It lies beside the file `leaf`
// under a name that no manifest path can take and that is no staged name:
// staged files go at the start of every pass, part files stay.
enum class PartAccess {
    Read,     // an existing one, from its start
    Append,   // an existing one, written at its end
    Restart,  // created, or emptied when it exists
};
// Opens the part file of `leaf` in `folder`, never through a link. On
// failure the result is closed and `error` holds the errno (ENOENT: none).
UniqueFd OpenPartFile(const Folder& folder, const std::string& leaf, PartAccess access, int& error);
// Removes the part file of `leaf` in `folder`. Returns 0 or the errno (ENOENT: there was none).
int RemovePartFile(const Folder& folder, const std::string& leaf);

// Opens the regular file `leaf` in `folder` for reading, without following a
// link. On failure the result is closed and `error` holds the errno: ENOENT
// when there is none, ELOOP for a link, EINVAL for anything but a regular file.
UniqueFd OpenRegularIn(const Folder& folder, const std::string& leaf, int& error);

// Reads the regular file `leaf` in `folder`, at most `limit` bytes, without
// following a link. Returns 0 or the errno: ENOENT when there is none, ELOOP
// for a link, EINVAL for anything but a regular file, EFBIG past the limit.
int ReadFileIn(const Folder& folder, const std::string& leaf, std::size_t limit, std::string& content);

// Creates (or truncates) a file for writing. On failure the result is closed
// and errno tells why; a running executable gives ETXTBSY ("file in use").
UniqueFd CreateForWriting(const std::filesystem::path& path);

// Opens an existing file for reading.
UniqueFd OpenForReading(const std::filesystem::path& path);

// Opens an existing regular file (links followed) for reading. Anything else
// is refused without ever blocking: a folder with EISDIR, a FIFO, socket or
// device with ENXIO (a FIFO is never waited on, a device never read). On
// failure the result is closed and `error` holds the errno; else it is 0.
UniqueFd OpenRegularForReading(const std::filesystem::path& path, int& error);

// Writes all bytes, retrying after interruptions and short writes. Returns the
// number of bytes written (less than requested only on an error; errno set).
std::size_t WriteAll(int fd, const void* data, std::size_t size);

// Reads up to `size` bytes; returns -1 on error.
long ReadSome(int fd, void* data, std::size_t size);

// Tells the system that `fd` will be read once from start to end, so that it
// reads ahead and keeps little of it cached. Only a hint: nothing fails.
void AdviseSequentialReading(int fd);

// The whole content of a file; throws std::runtime_error when it cannot be read.
std::vector<std::byte> ReadFileBytes(const std::filesystem::path& path);

// Whether something exists at `path` (symbolic links followed).
bool Exists(const std::filesystem::path& path);
bool IsDirectory(const std::filesystem::path& path);

// What stands at a path, links followed: nothing, a regular file, or
// something else (a folder, a FIFO, a socket, a device).
enum class FileKind { Missing, Regular, Other };

// Answers what stands at many paths of a manifest (either separator) in a row,
// as a stat of each whole path would (symbolic links followed). The folder of
// the last path stays open, so that a path in the same folder costs one lookup
// of its last name instead of a walk of the whole path: lists are sorted by
// path, so neighbours mostly share their folder.
class ExistenceProbe {
public:
    FileKind Kind(const std::string& manifestPath);

private:
    std::string folder_;  // with "/" separators; empty before the first path
    UniqueFd folderFd_;   // closed when folder_ could not be opened
};

// Creates one folder. Returns 0 or the errno of the failure.
int MakeFolder(const std::filesystem::path& path);

// Gives a file the execute bits of its read bits when its content is a
// program (an ELF file or a "#!" script).
void MarkExecutableIfProgram(const std::filesystem::path& path);

// Folder part of the running executable, with a trailing "/".
std::string ExecutableFolder();

// Makes the launcher's own folder (its executable's) the game folder, where
// relative paths and Folder::Working() start, whatever folder the process was
// started in. Returns 0 or the errno why that folder cannot be worked in.
int EnterLauncherFolder();

// The absolute path of the folder that relative paths start from.
std::filesystem::path WorkingFolderPath();

// NativePath(utf8Path) from that folder when it is relative: a path that
// another process can be given.
std::filesystem::path AbsoluteNativePath(const std::string& utf8Path);

}  // namespace platform
