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

// Creates (or truncates) a file for writing. On failure the result is closed
// and errno tells why; a running executable gives ETXTBSY ("file in use").
UniqueFd CreateForWriting(const std::filesystem::path& path);

// Opens an existing file for reading.
UniqueFd OpenForReading(const std::filesystem::path& path);

// Writes all bytes, retrying after interruptions and short writes. Returns the
// number of bytes written (less than requested only on an error; errno set).
std::size_t WriteAll(int fd, const void* data, std::size_t size);

// Reads up to `size` bytes; returns -1 on error.
long ReadSome(int fd, void* data, std::size_t size);

// The whole content of a file; throws std::runtime_error when it cannot be read.
std::vector<std::byte> ReadFileBytes(const std::filesystem::path& path);

// Whether something exists at `path` (symbolic links followed).
bool Exists(const std::filesystem::path& path);
bool IsDirectory(const std::filesystem::path& path);

// Creates one folder. Returns 0 or the errno of the failure.
int MakeFolder(const std::filesystem::path& path);

// Gives a file the execute bits of its read bits when its content is a
// program (an ELF file or a "#!" script).
void MarkExecutableIfProgram(const std::filesystem::path& path);

// Folder part of the running executable, with a trailing "/".
std::string ExecutableFolder();

}  // namespace platform
