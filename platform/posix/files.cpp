#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/files_system.h"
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
    while (start <= p.size()) {
        std::size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        const std::string part = p.substr(start, end - start);
        if (part == "..") return "path leaves the game folder (\"..\")";
        if (!part.empty() && part != ".") {
            walked /= part;
            struct stat st {};
            if (::lstat(walked.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                // Resolved only here: most paths meet no link, and resolving
                // the base costs several system calls per path.
                const auto baseReal = std::filesystem::weakly_canonical(base, ec);
                auto target = std::filesystem::weakly_canonical(walked, ec);
                if (ec) return "path through an unreadable symbolic link";
                auto rel = target.lexically_relative(baseReal);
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
    if (fd_ >= 0) ok = ::close(fd_) == 0;
    fd_ = fd;
    return ok;
}

// ---------------------------------------------------------------------------
// Folders walked without following links

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Staged names start with this. It holds a backslash, which no name taken
// from a manifest path can hold (there it separates folders).
constexpr std::string_view kStagedNamePrefix = ".vorn-staged\\";
// Part files: this prefix, then the name of the file they belong to. The
// backslash keeps manifest paths off them, the rest keeps them apart from
// staged names.
constexpr std::string_view kPartNamePrefix = ".vorn-part\\";

bool IsLink(int folderFd, const char* name) {
    struct stat st {};
    return ::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Opens the folder `name` in `folderFd` without following a link; -1 with errno set.
int OpenSubfolder(int folderFd, const std::string& name) {
    const int fd = ::openat(folderFd, name.c_str(), kFolderFlags);
    if (fd < 0 && errno == ENOTDIR && IsLink(folderFd, name.c_str())) errno = ELOOP;
    return fd;
}

}  // namespace

Folder Folder::Working() { return Folder(UniqueFd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))); }

Folder Folder::At(const std::filesystem::path& path) {
    return Folder(UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

namespace {
// A folder whose entries changed (a folder made in it): flushed with the
// committed files by the next SyncFileSystem(). Defined with that list below.
void NoteChangedFolder(int folderFd);
}  // namespace

Folder Folder::Descend(std::string_view relative, bool create, int& error) const {
    error = 0;
    UniqueFd walked(::fcntl(fd_.Get(), F_DUPFD_CLOEXEC, 0));
    if (!walked) {
        error = errno;
        return {};
    }
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string part(relative.substr(start, end - start));
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            error = EACCES;
            return {};
        }
        int fd = OpenSubfolder(walked.Get(), part);
        if (fd < 0 && create && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)) {
            // Whatever stands in the way (a file, a link) makes this fail with EEXIST.
            if (::mkdirat(walked.Get(), part.c_str(), 0755) != 0) {
                if (errno != EEXIST) {
                    error = errno;
                    return {};
                }
            } else {
                NoteChangedFolder(walked.Get());  // the new entry reaches the disk with the files
            }
            fd = OpenSubfolder(walked.Get(), part);
            if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) errno = EEXIST;
        }
        if (fd < 0) {
            error = errno;
            return {};
        }
        walked.Reset(fd);
    }
    return Folder(std::move(walked));
}

std::int64_t Folder::FreeBytes() const {
    struct statvfs st {};
    if (::fstatvfs(fd_.Get(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

namespace {

// Files committed since the last SyncFileSystem(), by folder, and folders
// whose entries changed: each folder is held open once, its files by name,
// so that thousands of files hold no more handles than their folders do.
// Past a bound of held folders (a game of many folders), the oldest group is
// flushed at once, so that the process never runs out of handles. One such
// flush runs at a time: while it does and the next group is full, those who
// commit wait for it, or on many cores every worker would hold a group of its
// own in flushing, and the handles would run out all the same.
class UnsyncedFiles {
public:
    using Folders = std::map<std::pair<dev_t, ino_t>, std::pair<UniqueFd, std::vector<std::string>>>;

    void Add(const Folder& folder, const std::string& leaf) { Add(folder.Fd(), &leaf); }

    // A file `leaf` committed in the folder `folderFd`, or (no leaf) a change
    // to the folder's own entries.
    void Add(int folderFd, const std::string* leaf) {
        struct stat st {};
        const bool known = ::fstat(folderFd, &st) == 0;
        const int statError = errno;
        Folders full;
        {
            std::unique_lock lock(mutex_);
            if (!known) {
                Fail(statError);  // a file this process cannot vouch for later
                return;
            }
            flushDone_.wait(lock, [this] { return !flushing_ || folders_.size() < kHeldFolders; });
            auto& [folder, leaves] = folders_[{st.st_dev, st.st_ino}];
            if (!folder) folder.Reset(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
            if (!folder) Fail(errno);
            if (leaf) leaves.push_back(*leaf);
            if (folders_.size() < kHeldFolders || flushing_) return;
            full.swap(folders_);
            flushing_ = true;
        }
        struct FlushEnd {
            UnsyncedFiles& files;
            Folders& flushed;
            int error = 0;
            ~FlushEnd() {  // also when the flush threw: nobody may wait for it for ever
                flushed.clear();  // its handles close before the next group may fill
                {
                    std::lock_guard lock(files.mutex_);
                    files.Fail(error);
                    files.flushing_ = false;
                }
                files.flushDone_.notify_all();
            }
        } end{*this, full};
        end.error = Flush(full);
    }

    // Flushes everything noted since the last call. 0 or the errno of the
    // first failure (also of an early flush).
    int SyncAll() {
        Folders folders;
        int error = 0;
        {
            std::lock_guard lock(mutex_);
            folders.swap(folders_);
            error = std::exchange(failed_, 0);
        }
        const int flushed = Flush(folders);
        return error != 0 ? error : flushed;
    }

private:
    static constexpr std::size_t kHeldFolders = 64;

    void Fail(int error) {
        if (failed_ == 0) failed_ = error;
    }

    // Flushes every file and then its folder (where the rename lives). A
    // file removed or replaced since needs nothing of it flushed. Several
    // threads flush at once, so that the file system's journal commits the
    // files in a few groups rather than one commit after another.
    static int Flush(const Folders& folders) {
        std::vector<std::pair<int, const std::string*>> files;
        for (const auto& [key, entry] : folders)
            if (entry.first)
                for (const auto& leaf : entry.second) files.emplace_back(entry.first.Get(), &leaf);
        std::atomic<std::size_t> next{0};
        std::atomic<int> firstError{0};
        auto flush = [&] {
            for (std::size_t i = next++; i < files.size(); i = next++) {
                UniqueFd fd(::openat(files[i].first, files[i].second->c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
                int failed = 0;
                if (!fd) {
                    if (errno != ENOENT && errno != ELOOP) failed = errno;
                } else if (::fsync(fd.Get()) != 0) {
                    failed = errno;
                }
                int none = 0;
                if (failed != 0) firstError.compare_exchange_strong(none, failed);
            }
        };
        constexpr std::size_t kFlushers = 16;
        std::vector<std::thread> flushers;
        for (std::size_t n = 1; n < std::min(kFlushers, files.size()); ++n) flushers.emplace_back(flush);
        flush();
        for (auto& flusher : flushers) flusher.join();
        int error = firstError.load();
        for (const auto& [key, entry] : folders)
            if (entry.first && ::fsync(entry.first.Get()) != 0 && error == 0) error = errno;
        return error;
    }

    std::mutex mutex_;
    std::condition_variable flushDone_;
    Folders folders_;
    bool flushing_ = false;  // an early flush of a full group runs
    int failed_ = 0;
};

UnsyncedFiles& Unsynced() {
    static UnsyncedFiles files;
    return files;
}

void NoteChangedFolder(int folderFd) { Unsynced().Add(folderFd, nullptr); }

}  // namespace

// Only what this process committed, not the whole file system: other
// programs' unwritten data (a browser's cache, a build) is no reason to wait.
bool Folder::SyncFileSystem() const {
    const int error = Unsynced().SyncAll();
    if (error != 0) errno = error;
    return error == 0;
}

std::size_t Folder::RemoveStagedFiles(std::vector<std::string>* partLeaves) const {
    // A handle of its own, so that reading the entries moves no shared offset.
    const int fd = ::openat(fd_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    std::vector<std::string> staged;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (IsStagedName(name)) staged.emplace_back(name);
        else if (partLeaves && name.starts_with(kPartNamePrefix) && name.size() > kPartNamePrefix.size())
            partLeaves->emplace_back(name.substr(kPartNamePrefix.size()));
    }
    std::size_t removed = 0;
    for (const auto& name : staged) removed += ::unlinkat(::dirfd(dir), name.c_str(), 0) == 0;
    ::closedir(dir);
    return removed;
}

bool IsStagedName(std::string_view name) { return name.starts_with(kStagedNamePrefix); }

namespace {

// Calls `visit(dir, entry)` with every entry of the folder `folderFd`, read
// through a handle of its own (so that no shared offset moves).
template <typename Visit>
void ForEachEntryOf(int folderFd, Visit&& visit) {
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) visit(dir, *entry);
    ::closedir(dir);
}

}  // namespace

std::vector<std::string> Folder::PartFileLeaves() const {
    // Staged files are a pass's own business: this one only lists.
    std::vector<std::string> leaves;
    ForEachEntryOf(fd_.Get(), [&](DIR*, const dirent& entry) {
        const std::string_view name = entry.d_name;
        if (name.starts_with(kPartNamePrefix) && name.size() > kPartNamePrefix.size())
            leaves.emplace_back(name.substr(kPartNamePrefix.size()));
    });
    return leaves;
}

std::vector<std::string> Folder::Subfolders() const {
    std::vector<std::string> names;
    ForEachEntryOf(fd_.Get(), [&](DIR* dir, const dirent& entry) {
        const std::string_view name = entry.d_name;
        if (name == "." || name == "..") return;
        bool folder = entry.d_type == DT_DIR;
        if (entry.d_type == DT_UNKNOWN) {  // file systems that do not say: the entry itself, not a link's target
            struct stat st {};
            folder = ::fstatat(::dirfd(dir), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (folder) names.emplace_back(name);
    });
    return names;
}

UniqueFd OpenPartFile(const Folder& folder, const std::string& leaf, PartAccess access, int& error) {
    error = 0;
    if (leaf.empty() || leaf.find('/') != std::string::npos) {
        error = EINVAL;
        return {};
    }
    const std::string name = std::string(kPartNamePrefix) + leaf;
    int flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    switch (access) {
        case PartAccess::Read: flags |= O_RDONLY; break;
        case PartAccess::Append: flags |= O_WRONLY | O_APPEND; break;
        case PartAccess::Restart: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    }
    UniqueFd fd(::openat(folder.Fd(), name.c_str(), flags, 0644));
    if (!fd) {
        error = errno;
        return {};
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        error = errno;
        return {};
    }
    if (!S_ISREG(st.st_mode)) {  // a FIFO or a device is no part of ours
        error = EINVAL;
        return {};
    }
    // O_NONBLOCK only kept the open from waiting on a FIFO.
    ::fcntl(fd.Get(), F_SETFL, access == PartAccess::Append ? O_APPEND : 0);
    return fd;
}

int RemovePartFile(const Folder& folder, const std::string& leaf) {
    if (leaf.empty() || leaf.find('/') != std::string::npos) return EINVAL;
    const std::string name = std::string(kPartNamePrefix) + leaf;
    return ::unlinkat(folder.Fd(), name.c_str(), 0) == 0 ? 0 : errno;
}

int StagedFile::Create(const Folder& folder, const std::string& leaf) {
    Discard();
    static std::atomic<unsigned> counter{0};
    if (leaf.empty() || leaf == "." || leaf == "..") return EINVAL;
    struct stat st {};
    if (::fstatat(folder.Fd(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
    UniqueFd folderFd(::fcntl(folder.Fd(), F_DUPFD_CLOEXEC, 0));
    if (!folderFd) return errno;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = std::string(kStagedNamePrefix) + std::to_string(::getpid()) + "." +
                           std::to_string(counter.fetch_add(1));
        UniqueFd fd(::openat(folderFd.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd) {
            if (errno == EEXIST) continue;  // left by an earlier process with the same id
            return errno;
        }
        folder_ = Folder(std::move(folderFd));
        file_ = std::move(fd);
        stagedName_ = std::move(name);
        leaf_ = leaf;
        budget_ = 0;
        size_ = writingOut_ = 0;
        return 0;
    }
    return EEXIST;
}

void StagedFile::MarkExecutable() {
    struct stat st {};
    if (::fstat(file_.Get(), &st) != 0) return;
    const mode_t readBits = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
    ::fchmod(file_.Get(), (st.st_mode & 07777) | (readBits >> 2));
}

int StagedFile::Commit() {
    if (!file_) return EBADF;
    // Starts writing the content out now, without waiting for it, so that
    // SyncFileSystem() later finds little left to do. Only a hint: a file
    // system without it loses nothing.
    ::sync_file_range(file_.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    int error = file_.Reset() ? 0 : errno;
    if (error == 0 && ::renameat(folder_.Fd(), stagedName_.c_str(), folder_.Fd(), leaf_.c_str()) != 0) error = errno;
    if (error != 0) {
        Discard();
        return error;
    }
    Unsynced().Add(folder_, leaf_);
    stagedName_.clear();
    folder_ = Folder();
    return 0;
}

void StagedFile::Discard() {
    file_.Reset();
    if (!stagedName_.empty() && folder_.IsOpen()) ::unlinkat(folder_.Fd(), stagedName_.c_str(), 0);
    stagedName_.clear();
    folder_ = Folder();
}

UniqueFd OpenRegularIn(const Folder& folder, const std::string& leaf, int& error) {
    UniqueFd fd(::openat(folder.Fd(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    error = fd ? 0 : errno;  // ELOOP: a link
    struct stat st {};
    if (fd && ::fstat(fd.Get(), &st) != 0) error = errno;
    else if (fd && !S_ISREG(st.st_mode)) error = EINVAL;  // a FIFO or a device is no file of ours
    if (error != 0) fd.Reset();
    return fd;
}

int ReadFileIn(const Folder& folder, const std::string& leaf, std::size_t limit, std::string& content) {
    content.clear();
    int error = 0;
    const UniqueFd fd = OpenRegularIn(folder, leaf, error);
    if (error != 0) return error;
    char buffer[4096];
    for (;;) {
        const long n = ReadSome(fd.Get(), buffer, sizeof buffer);
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (content.size() + static_cast<std::size_t>(n) > limit) return EFBIG;
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

UniqueFd CreateForWriting(const std::filesystem::path& path) {
    return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

UniqueFd OpenForReading(const std::filesystem::path& path) {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

UniqueFd OpenRegularForReading(const std::filesystem::path& path, int& error) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    // It changes nothing for the regular file that is then read.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.Get(), &st) != 0) {
        error = errno;
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        return {};
    }
    error = 0;
    return fd;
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

void AdviseSequentialReading(int fd) { ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

std::optional<std::uint64_t> RegularFileSize(const UniqueFd& file) {
    struct stat st {};
    if (!file || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

void StartWritingOut(const UniqueFd& file, std::uint64_t offset, std::uint64_t length) {
    ::sync_file_range(file.Get(), static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
}

bool Exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

namespace {

FileKind KindOf(int statResult, const struct stat& st) {
    if (statResult != 0) return FileKind::Missing;
    return S_ISREG(st.st_mode) ? FileKind::Regular : FileKind::Other;
}

}  // namespace

UniqueFd OpenProbeFolder(const std::string& folder) {
    // Opening the folder follows links as a stat of the whole path would.
    return UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

FileKind KindAt(const std::filesystem::path& path) {
    struct stat st {};
    return KindOf(::stat(path.c_str(), &st), st);
}

FileKind KindIn(const UniqueFd& folder, const char* name) {
    struct stat st {};
    return KindOf(::fstatat(folder.Get(), name, &st, 0), st);
}

bool IsDirectory(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int MakeFolder(const std::filesystem::path& path) {
    return ::mkdir(path.c_str(), 0755) == 0 ? 0 : errno;
}

void MarkExecutableIfProgram(const std::filesystem::path& path) {
    UniqueFd fd = OpenForReading(path);
    if (!fd) return;
    unsigned char head[4] = {};
    long n = ReadSome(fd.Get(), head, sizeof head);
    const bool elf = n >= 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
    const bool script = n >= 2 && head[0] == '#' && head[1] == '!';
    if (!elf && !script) return;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return;
    const mode_t readBits = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
    ::fchmod(fd.Get(), (st.st_mode & 07777) | (readBits >> 2));
}

std::string ExecutableFolder() {
    auto folder = process().ExePath().parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

int EnterLauncherFolder() {
    const auto folder = process().ExePath().parent_path();
    if (folder.empty()) return errno ? errno : ENOENT;
    return ::chdir(folder.c_str()) == 0 ? 0 : errno;
}

std::filesystem::path WorkingFolderPath() {
    std::error_code ec;
    return std::filesystem::current_path(ec);
}

std::filesystem::path AbsoluteNativePath(const std::string& utf8Path) {
    const auto native = NativePath(utf8Path);
    return native.is_absolute() ? native : (WorkingFolderPath() / native).lexically_normal();
}

}  // namespace platform
