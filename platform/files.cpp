/*
 * Wraps the POSIX file calls: it converts and checks paths, opens files as owned descriptors, and
 * reads, writes and marks files through them. Failures surface as errno behind a closed descriptor
 * or a short count, as a returned errno, or as an exception from ReadFileBytes. NativePath checks
 * nothing, so a path from outside has to pass UnsafePathReason first.
 */
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.h"

namespace platform {

std::filesystem::path NativePath(const std::string& utf8Path) {
    std::string p = utf8Path;
    std::replace(p.begin(), p.end(), '\\', '/');
    return std::filesystem::path(p);
}

std::string UnsafePathReason(const std::string& utf8Path, const std::filesystem::path& base) {
    if (utf8Path.empty()) return "empty path";
    if (utf8Path.find('\0') != std::string::npos) return "path contains a NUL character";
    std::string p = utf8Path;
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.front() == '/') return "absolute path";
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])))
        return "path with a drive letter";
    // Walk the components: no "..", and no component (but the last, which is
    // about to be replaced) may be a symbolic link that leads out of base.
    std::error_code ec;
    std::filesystem::path walked = base;
    std::size_t start = 0;
    // The bound includes p.size() so that a trailing slash yields one last empty part, which is
    // skipped like the one in "a//b".
    while (start <= p.size()) {
        std::size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        const std::string part = p.substr(start, end - start);
        if (part == "..") return "path leaves the game folder (\"..\")";
        if (!part.empty() && part != ".") {
            walked /= part;
            struct stat st {};
            // lstat looks at the link itself, where stat would report its target. A component that
            // does not exist yet fails here and passes, since folders may still have to be made.
            if (::lstat(walked.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                // Resolved only here: most paths meet no link, and resolving
                // the base costs several system calls per path.
                const auto baseReal = std::filesystem::weakly_canonical(base, ec);
                auto target = std::filesystem::weakly_canonical(walked, ec);
                if (ec) return "path through an unreadable symbolic link";
                auto rel = target.lexically_relative(baseReal);
                // With base /g, a link to /g/data gives "data" and passes, while one to /etc gives
                // "../etc" and is refused.
                if (rel.empty() || *rel.begin() == "..")
                    return "path through a symbolic link that points outside the game folder";
            }
        }
        start = end + 1;
    }
    return {};
}

bool UniqueFd::Reset(int fd) {
    bool ok = true;
    // The old descriptor is given up even when close reports an error: after that its number may
    // belong to another file, so it must not be closed twice.
    if (fd_ >= 0) ok = ::close(fd_) == 0;
    fd_ = fd;
    return ok;
}

UniqueFd CreateForWriting(const std::filesystem::path& path) {
    // O_CLOEXEC keeps programs started later from inheriting the descriptor.
    return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

UniqueFd OpenForReading(const std::filesystem::path& path) {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

std::size_t WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // No progress without an error ends the loop, which would otherwise spin forever.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

long ReadSome(int fd, void* data, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

std::vector<std::byte> ReadFileBytes(const std::filesystem::path& path) {
    // Read straight into the result: the launcher reads its own executable
    // (several MiB) on every start.
    UniqueFd fd = OpenForReading(path);
    struct stat st {};
    // The check uses the open descriptor, so it concerns the same file that is read below, even if
    // the path is replaced meanwhile.
    if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw std::runtime_error("cannot read " + path.string());
    std::vector<std::byte> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    for (;;) {
        // A read into no room returns 0 and would pass for the end of the file. The spare room is
        // therefore added even when the size was right, and the final resize trims it.
        if (done == bytes.size()) bytes.resize(done + 65536);  // the file grew meanwhile
        const long n = ReadSome(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) throw std::runtime_error("cannot read " + path.string());
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

bool Exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int MakeFolder(const std::filesystem::path& path) {
    // An existing folder is reported as EEXIST, so callers that accept one must test for it.
    return ::mkdir(path.c_str(), 0755) == 0 ? 0 : errno;
}

void MarkExecutableIfProgram(const std::filesystem::path& path) {
    UniqueFd fd = OpenForReading(path);
    if (!fd) return;
    unsigned char head[4] = {};
    long n = ReadSome(fd.Get(), head, sizeof head);
    // The length tests keep short files from matching; a failed read gives -1 and matches neither
    // form.
    const bool elf = n >= 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
    const bool script = n >= 2 && head[0] == '#' && head[1] == '!';
    if (!elf && !script) return;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return;
    // Each read bit sits two places above the execute bit of the same class: 0640 has read bits
    // 0440, shifted to 0110, giving 0750.
    const mode_t readBits = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
    ::fchmod(fd.Get(), (st.st_mode & 07777) | (readBits >> 2));
}

std::string ExecutableFolder() {
    auto folder = process().ExePath().parent_path().string();
    // The root folder already ends in a slash and gets no second one.
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace platform
