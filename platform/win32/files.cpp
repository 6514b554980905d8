// Files on Windows. Names beneath a Folder are opened with the native calls,
// relative to the folder's handle and never through a reparse point (a
// symbolic link or a junction), so that nothing in the game folder can lead
// a write outside it. Descriptors of the header are handles (see native.h);
// failures are told as errno values.
#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cwctype>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/files_system.h"
#include "platform/process.h"
#include "platform/win32/error.h"
#include "platform/win32/native.h"
#include "platform/win32/nt.h"
#include "platform/win32/relative.h"

namespace platform::win32 {

nt::Status OpenRelative(HANDLE folder, std::wstring_view name, ACCESS_MASK access, ULONG disposition, ULONG options,
                        HANDLE& out, ULONG share) {
    nt::UnicodeString text{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                           static_cast<USHORT>(name.size() * sizeof(wchar_t)), const_cast<PWSTR>(name.data())};
    nt::ObjectAttributes attributes{sizeof attributes, folder, &text, nt::kObjCaseInsensitive, nullptr, nullptr};
    nt::IoStatusBlock io{};
    out = INVALID_HANDLE_VALUE;
    const nt::Status status =
        nt::NtCreateFile(&out, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                         disposition, options | nt::kSynchronousIoNonAlert, nullptr, 0);
    if (!nt::Succeeded(status)) out = INVALID_HANDLE_VALUE;
    return status;
}

int RenameOpenFile(HANDLE file, HANDLE folder, std::wstring_view leaf) {
    std::vector<std::byte> buffer(sizeof(nt::FileRenameInformation) + leaf.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<nt::FileRenameInformation*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = folder;
    rename->FileNameLength = static_cast<ULONG>(leaf.size() * sizeof(wchar_t));
    std::copy(leaf.begin(), leaf.end(), rename->FileName);
    nt::IoStatusBlock io{};
    return ErrnoFromStatus(
        nt::NtSetInformationFile(file, &io, rename, static_cast<ULONG>(buffer.size()), nt::kFileRenameInformation));
}

void DeleteOnClose(HANDLE file) {
    nt::FileDispositionInformation disposition{TRUE};
    nt::IoStatusBlock io{};
    nt::NtSetInformationFile(file, &io, &disposition, sizeof disposition, nt::kFileDispositionInformation);
}

namespace {

bool IsDevice(std::wstring_view name) {
    // CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9 and LPT1-9 (also with the
    // superscript digits) name devices, with any extension and with spaces
    // before it: "nul .txt" is NUL too.
    std::wstring_view stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
    std::wstring u(stem);
    for (auto& c : u) c = static_cast<wchar_t>(std::towupper(c));
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (u == device) return true;
    const bool digit = u.size() == 4 && ((u[3] >= L'1' && u[3] <= L'9') || u[3] == L'\u00b9' || u[3] == L'\u00b2' ||
                                         u[3] == L'\u00b3');
    return digit && (u.starts_with(L"COM") || u.starts_with(L"LPT"));
}

}  // namespace

// ":" would name a stream of a file; a trailing dot or space Windows drops
// when it is given the name by path.
int ComponentName(std::string_view utf8, std::wstring& wide) {
    const auto converted = win32::Widen(utf8);
    if (!converted) return EILSEQ;
    if (converted->empty()) return EINVAL;
    if (converted->size() > 255) return ENAMETOOLONG;
    for (wchar_t c : *converted)
        if (c < 0x20 || std::wstring_view(L"<>:\"|?*").find(c) != std::wstring_view::npos) return EINVAL;
    if (converted->back() == L'.' || converted->back() == L' ' || IsDevice(*converted)) return EINVAL;
    wide = *converted;
    return 0;
}

}  // namespace platform::win32

namespace platform {

using win32::AsFd;
using win32::AsHandle;
using win32::ComponentName;
using win32::kFolderAccess;
using win32::kShareAll;
using win32::OpenRelative;

namespace {

// ReadFile and WriteFile take 32-bit sizes.
constexpr std::size_t kMaxTransfer = 1u << 30;

// Staged names end in a dot. Windows drops a trailing dot from every name it
// is given by path, and the folder walk refuses one in a list path, so no
// list path can name a staged file; the native calls used here create it as
// it is. The rest keeps it recognisable and unique.
constexpr std::string_view kStagedPrefix = ".vorn-staged-";
// Part files: this prefix, the name of the file they belong to, and a
// trailing dot, which keeps list paths off them as it does for staged names.
constexpr std::wstring_view kPartPrefix = L".vorn-part-";

// The part file's name for `leaf`, or the errno why `leaf` can have none.
int PartName(const std::string& leaf, std::wstring& name) {
    std::wstring wideLeaf;
    if (const int error = ComponentName(leaf, wideLeaf)) return error;
    name = std::wstring(kPartPrefix) + wideLeaf + L".";
    return 0;
}

bool IsPartName(std::wstring_view name) {
    return name.size() > kPartPrefix.size() + 1 && name.starts_with(kPartPrefix) && name.back() == L'.';
}

// The name of the file that the part file `name` belongs to.
std::string PartLeaf(std::wstring_view name) {
    return win32::Narrow(name.substr(kPartPrefix.size(), name.size() - kPartPrefix.size() - 1));
}

std::optional<DWORD> Attributes(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return info.dwFileAttributes;
}

bool IsReparsePoint(HANDLE handle) {
    const auto attributes = Attributes(handle);
    return attributes && (*attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The attributes of the entry `name` in `folder`, as the folder lists it: a
// link is not followed, and a link shows as a reparse point. (Opening the name
// with FILE_OPEN_REPARSE_POINT tells the same on Windows; Wine follows links
// of its host there, but its listings mark links to folders.)
std::optional<DWORD> AttributesAt(HANDLE folder, std::wstring_view name) {
    // A handle of its own: a listing handle keeps the first name it was asked for.
    HANDLE listing;
    if (!nt::Succeeded(OpenRelative(folder, L"", FILE_LIST_DIRECTORY, nt::kFileOpen, nt::kDirectoryFile, listing)))
        return std::nullopt;
    UniqueFd owned(AsFd(listing));
    alignas(8) std::byte buffer[sizeof(nt::FileDirectoryInformation) + 512 * sizeof(wchar_t)];
    nt::UnicodeString pattern{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                              static_cast<USHORT>(name.size() * sizeof(wchar_t)), const_cast<PWSTR>(name.data())};
    nt::IoStatusBlock io{};
    if (!nt::Succeeded(nt::NtQueryDirectoryFile(listing, nullptr, nullptr, nullptr, &io, buffer, sizeof buffer,
                                                nt::kFileDirectoryInformation, TRUE, &pattern, TRUE)))
        return std::nullopt;
    return reinterpret_cast<const nt::FileDirectoryInformation*>(buffer)->FileAttributes;
}

bool IsLinkAt(HANDLE folder, std::wstring_view name) {
    const auto attributes = AttributesAt(folder, name);
    return attributes && (*attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

HANDLE Duplicate(HANDLE handle) {
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return INVALID_HANDLE_VALUE;
    return copy;
}

// Opens the folder `name` in `parent` without following a reparse point.
int OpenSubfolder(HANDLE parent, const std::wstring& name, bool create, HANDLE& out) {
    const nt::Status status = OpenRelative(parent, name, kFolderAccess, create ? nt::kFileOpenIf : nt::kFileOpen,
                                           nt::kDirectoryFile | nt::kOpenReparsePoint, out);
    int error = 0;
    if (nt::Succeeded(status)) {
        if (!IsReparsePoint(out) && !IsLinkAt(parent, name)) return 0;
        ::CloseHandle(out);
        out = INVALID_HANDLE_VALUE;
        error = ELOOP;
    } else {
        error = win32::ErrnoFromStatus(status);
        if (error == ENOTDIR && IsLinkAt(parent, name)) error = ELOOP;
    }
    // With `create`, whatever stands in the way of the folder (a file, a link) makes it EEXIST.
    if (create && (error == ENOTDIR || error == ELOOP)) error = EEXIST;
    return error;
}


// The system's own name of an open file or folder as a path that opens it:
// "\??\C:\..." becomes "\\?\C:\...", a device's name one through the global root.
std::optional<std::wstring> ObjectPathOf(HANDLE handle) {
    constexpr ULONG kSize = sizeof(nt::UnicodeString) + 32768 * sizeof(wchar_t);
    const auto buffer = std::make_unique<std::uint64_t[]>(kSize / sizeof(std::uint64_t) + 1);
    ULONG returned = 0;
    if (!nt::Succeeded(nt::NtQueryObject(handle, nt::kObjectNameInformation, buffer.get(), kSize, &returned)))
        return std::nullopt;
    const auto* name = reinterpret_cast<const nt::UnicodeString*>(buffer.get());
    const std::wstring_view text(name->Buffer, name->Length / sizeof(wchar_t));
    if (text.starts_with(L"\\??\\")) return L"\\\\?\\" + std::wstring(text.substr(4));
    if (text.starts_with(L"\\")) return L"\\\\?\\GLOBALROOT" + std::wstring(text);
    return std::nullopt;
}

// The full path of an open file or folder ("\\?\C:\...").
std::optional<std::wstring> FinalPathOf(HANDLE handle) {
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, text.data(), static_cast<DWORD>(text.size()), 0);
        // Wine answers only for paths within MAX_PATH.
        if (length == 0) return ObjectPathOf(handle);
        if (length < text.size()) {
            text.resize(length);
            return text;
        }
        text.resize(length + 1);
    }
}

// Whether the open `handle` is the entry `name` of `folder` itself. Wine
// follows its host's links even where FILE_OPEN_REPARSE_POINT asks it not
// to, and then the handle is what the link leads to: its final path names
// another place. (An 8.3 short name leads to its long name there, too.)
bool IsEntryItself(HANDLE folder, std::wstring_view name, HANDLE handle) {
    const auto folderPath = FinalPathOf(folder);
    const auto path = FinalPathOf(handle);
    if (!folderPath || !path) return false;
    std::wstring expected = *folderPath;
    if (!expected.ends_with(L'\\')) expected += L'\\';
    expected += name;
    // Wine names a file without the trailing dot of staged and part names.
    auto undotted = [](std::wstring_view text) {
        while (text.ends_with(L'.')) text.remove_suffix(1);
        return text;
    };
    const std::wstring_view a = undotted(*path), b = undotted(expected);
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// Removes the entry `name` of `folder`, a link itself and never what it leads to.
int RemoveAt(HANDLE folder, std::wstring_view name) {
    HANDLE handle;
    const nt::Status status = OpenRelative(folder, name, DELETE | FILE_READ_ATTRIBUTES, nt::kFileOpen,
                                           nt::kOpenReparsePoint, handle);
    if (!nt::Succeeded(status)) return win32::ErrnoFromStatus(status);
    UniqueFd owned(AsFd(handle));
    if (!IsEntryItself(folder, name, handle)) return ELOOP;
    nt::FileDispositionInformation disposition{TRUE};
    nt::IoStatusBlock io{};
    return win32::ErrnoFromStatus(
        nt::NtSetInformationFile(handle, &io, &disposition, sizeof disposition, nt::kFileDispositionInformation));
}

// Files committed since the last SyncFileSystem(): their content is flushed
// then, in one go, instead of after every file. They are kept by path, so
// that no handle holds their folders meanwhile.
class UnflushedFiles {
public:
    void Add(std::wstring path) {
        std::lock_guard lock(mutex_);
        files_.push_back(std::move(path));
    }
    bool FlushAll() {
        std::vector<std::wstring> files;
        {
            std::lock_guard lock(mutex_);
            files.swap(files_);
        }
        bool ok = true;
        for (const auto& file : files) {
            const HANDLE handle = ::CreateFileW(file.c_str(), FILE_WRITE_DATA, kShareAll, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (handle == INVALID_HANDLE_VALUE) {
                // Removed since: nothing of it is left to flush.
                if (win32::ErrnoFromWin32(::GetLastError()) != ENOENT) ok = false;
                continue;
            }
            UniqueFd owned(AsFd(handle));
            if (!::FlushFileBuffers(handle)) ok = false;
        }
        if (!ok) errno = EIO;
        return ok;
    }

private:
    std::mutex mutex_;
    std::vector<std::wstring> files_;
};

UnflushedFiles& Unflushed() {
    static UnflushedFiles files;
    return files;
}

HANDLE OpenByPath(const std::filesystem::path& path, DWORD access, DWORD disposition, DWORD flags = 0) {
    return ::CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
}

// The attributes of what `path` leads to (links followed); none when nothing is there.
std::optional<DWORD> AttributesFollowing(const std::filesystem::path& path) {
    const HANDLE handle = OpenByPath(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    UniqueFd owned(AsFd(handle));
    return Attributes(handle);
}

// The final path of what `path` leads to (links resolved), for comparisons.
std::optional<std::wstring> FinalPath(const std::filesystem::path& path) {
    const HANDLE handle = OpenByPath(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    UniqueFd owned(AsFd(handle));
    return FinalPathOf(handle);
}

bool IsWithin(const std::wstring& inner, const std::wstring& outer) {
    if (inner.size() < outer.size()) return false;
    if (::CompareStringOrdinal(inner.data(), static_cast<int>(outer.size()), outer.data(),
                               static_cast<int>(outer.size()), TRUE) != CSTR_EQUAL)
        return false;
    return inner.size() == outer.size() || inner[outer.size()] == L'\\' || outer.ends_with(L'\\');
}

// The game folder, once EnterLauncherFolder() has chosen it: relative paths
// start there, not in the current folder, which Windows cannot set to a path
// beyond MAX_PATH. Set once, before any other thread starts.
struct GameFolder {
    std::wstring path;     // as the executable's path names it; empty: the current folder
    bool current = false;  // whether it is the current folder too
};
GameFolder& TheGameFolder() {
    static GameFolder folder;
    return folder;
}

// Paths at least this long go to the system in their long form: the
// plain form of a folder is limited to MAX_PATH less a file name's 8.3 room.
constexpr std::size_t kLongPathFrom = MAX_PATH - 12;

bool IsRooted(std::wstring_view path) {
    return (!path.empty() && (path[0] == L'\\' || path[0] == L'/')) || (path.size() >= 2 && path[1] == L':');
}

// The "\\?\" form of an absolute path, which reaches past MAX_PATH: the
// system takes it as it is, so "." parts are dropped and ".." parts resolved
// here. A path of another form is returned as it is.
std::wstring LongForm(std::wstring_view path) {
    if (path.starts_with(L"\\\\?\\")) return std::wstring(path);
    std::wstring result;
    std::wstring_view rest;
    std::size_t fixed = 0;  // components that ".." does not climb above (a share's server and name)
    if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) {
        result = L"\\\\?\\" + std::wstring(path.substr(0, 2));
        rest = path.substr(3);
    } else if (path.size() > 2 && (path.starts_with(L"\\\\") || path.starts_with(L"//"))) {
        result = L"\\\\?\\UNC";
        rest = path.substr(2);
        fixed = 2;
    } else {
        return std::wstring(path);
    }
    std::vector<std::wstring_view> parts;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find_first_of(L"\\/"), rest.size());
        const std::wstring_view part = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (part.empty() || part == L".") continue;
        if (part == L"..") {
            if (parts.size() > fixed) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    for (const auto part : parts) (result += L'\\') += part;
    if (parts.empty()) result += L'\\';
    return result;
}

// Where a walk of a path relative to `base` starts.
std::filesystem::path WalkStart(const std::filesystem::path& base) {
    const GameFolder& game = TheGameFolder();
    if (base != L"." || game.path.empty()) return base;
    return LongForm(game.path);
}

}  // namespace

std::filesystem::path NativePath(const std::string& utf8Path) {
    std::string p = utf8Path;
    std::replace(p.begin(), p.end(), '/', '\\');
    std::filesystem::path native(std::u8string(p.begin(), p.end()));
    const std::wstring& text = native.native();
    if (text.empty()) return native;
    const GameFolder& game = TheGameFolder();
    if (!IsRooted(text)) {
        // Relative to the game folder: as it is while that is the current
        // folder and the whole path stays short.
        if (game.path.empty() || (game.current && game.path.size() + 1 + text.size() < kLongPathFrom)) return native;
        return LongForm(game.path + L"\\" + text);
    }
    return text.size() < kLongPathFrom ? native : std::filesystem::path(LongForm(text));
}

std::string UnsafePathReason(const std::string& utf8Path, const std::filesystem::path& base) {
    if (utf8Path.empty()) return "empty path";
    if (utf8Path.find('\0') != std::string::npos) return "path contains a NUL character";
    std::string p = utf8Path;
    std::replace(p.begin(), p.end(), '/', '\\');
    if (p.front() == '\\') return "absolute path";
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])))
        return "path with a drive letter";
    // Walk the components: no "..", only names Windows can hold, and no
    // component (but the last, which is about to be replaced) may be a link
    // that leads out of base.
    const std::filesystem::path root = WalkStart(base);
    std::filesystem::path walked = root;
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t end = p.find('\\', start);
        if (end == std::string::npos) end = p.size();
        const std::string part = p.substr(start, end - start);
        start = end + 1;
        if (part == "..") return "path leaves the game folder (\"..\")";
        if (part.empty() || part == ".") continue;
        std::wstring name;
        if (ComponentName(part, name) != 0) return "path with a name Windows cannot hold (\"" + part + "\")";
        walked /= name;
        const DWORD attributes = ::GetFileAttributesW(walked.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        const auto baseFinal = FinalPath(root);
        const auto target = FinalPath(walked);
        if (!baseFinal || !target) return "path through an unreadable symbolic link";
        if (!IsWithin(*target, *baseFinal) || *target == *baseFinal)
            return "path through a symbolic link that points outside the game folder";
    }
    return {};
}

bool UniqueFd::Reset(int fd) {
    bool ok = true;
    if (fd_ >= 0 && !::CloseHandle(AsHandle(fd_))) {
        win32::LastErrno();
        ok = false;
    }
    fd_ = fd;
    return ok;
}

// ---------------------------------------------------------------------------
// Folders walked without following links

Folder Folder::Working() {
    if (const GameFolder& game = TheGameFolder(); !game.path.empty()) return At(LongForm(game.path));
    const HANDLE handle =
        ::CreateFileW(L".", kFolderAccess, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) win32::LastErrno();
    return Folder(UniqueFd(AsFd(handle)));
}

Folder Folder::At(const std::filesystem::path& path) {
    const std::wstring name = path.empty()                           ? L"."
                              : path.native().size() < kLongPathFrom ? path.native()
                                                                     : LongForm(path.native());
    const HANDLE handle = ::CreateFileW(name.c_str(), kFolderAccess, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        win32::LastErrno();
        return Folder();
    }
    // A file opened with backup semantics is no folder.
    UniqueFd owned(AsFd(handle));
    const auto attributes = Attributes(handle);
    if (!attributes || !(*attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = ENOTDIR;
        return Folder();
    }
    return Folder(std::move(owned));
}

Folder Folder::Descend(std::string_view relative, bool create, int& error) const {
    error = 0;
    UniqueFd walked(AsFd(Duplicate(AsHandle(fd_.Get()))));
    if (!walked) {
        error = win32::LastErrno();
        return {};
    }
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string_view part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            error = EACCES;
            return {};
        }
        std::wstring name;
        HANDLE next = INVALID_HANDLE_VALUE;
        if ((error = ComponentName(part, name)) != 0 ||
            (error = OpenSubfolder(AsHandle(walked.Get()), name, create, next)) != 0)
            return {};
        walked.Reset(AsFd(next));
    }
    return Folder(std::move(walked));
}

std::int64_t Folder::FreeBytes() const {
    nt::FileFsSizeInformation size{};
    nt::IoStatusBlock io{};
    if (!nt::Succeeded(
            nt::NtQueryVolumeInformationFile(AsHandle(fd_.Get()), &io, &size, sizeof size, nt::kFileFsSizeInformation)))
        return -1;
    return size.AvailableAllocationUnits.QuadPart * size.SectorsPerAllocationUnit * size.BytesPerSector;
}

// Without administrator rights a program cannot flush a whole volume, so what
// this process committed is flushed file by file, all at once here.
bool Folder::SyncFileSystem() const { return Unflushed().FlushAll(); }

namespace {

// Calls `visit` with the name and attributes of every entry of `folder`;
// false when the folder could not be listed.
template <typename Visit>
bool ForEachEntryWithAttributes(HANDLE folder, Visit&& visit) {
    // A handle of its own, so that reading the entries moves no shared position.
    HANDLE handle;
    if (!nt::Succeeded(OpenRelative(folder, L"", FILE_LIST_DIRECTORY, nt::kFileOpen, nt::kDirectoryFile, handle)))
        return false;
    UniqueFd listing(AsFd(handle));
    alignas(8) std::array<std::byte, 64 * 1024> buffer{};
    auto infoClass = FileIdBothDirectoryRestartInfo;
    while (::GetFileInformationByHandleEx(handle, infoClass, buffer.data(), buffer.size())) {
        infoClass = FileIdBothDirectoryInfo;
        for (std::size_t offset = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + offset);
            visit(std::wstring_view(entry->FileName, entry->FileNameLength / sizeof(wchar_t)), entry->FileAttributes);
            if (entry->NextEntryOffset == 0) break;
            offset += entry->NextEntryOffset;
        }
    }
    return true;
}

// The same with the name alone.
template <typename Visit>
bool ForEachEntry(HANDLE folder, Visit&& visit) {
    return ForEachEntryWithAttributes(folder, [&](std::wstring_view name, ULONG) { visit(name); });
}

}  // namespace

std::size_t Folder::RemoveStagedFiles(std::vector<std::string>* partLeaves) const {
    std::vector<std::wstring> staged;
    ForEachEntry(AsHandle(fd_.Get()), [&](std::wstring_view name) {
        if (IsStagedName(win32::Narrow(name))) staged.emplace_back(name);
        else if (partLeaves && IsPartName(name)) partLeaves->push_back(PartLeaf(name));
    });
    std::size_t removed = 0;
    for (const auto& name : staged) removed += RemoveAt(AsHandle(fd_.Get()), name) == 0;
    return removed;
}

bool IsStagedName(std::string_view name) {
    return name.size() > kStagedPrefix.size() && name.starts_with(kStagedPrefix) && name.back() == '.';
}

std::vector<std::string> Folder::PartFileLeaves() const {
    std::vector<std::string> leaves;
    ForEachEntry(AsHandle(fd_.Get()), [&](std::wstring_view name) {
        if (IsPartName(name)) leaves.push_back(PartLeaf(name));
    });
    return leaves;
}

std::vector<std::string> Folder::Subfolders() const {
    std::vector<std::string> names;
    ForEachEntryWithAttributes(AsHandle(fd_.Get()), [&](std::wstring_view name, ULONG attributes) {
        if (name == L"." || name == L"..") return;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            names.push_back(win32::Narrow(name));
    });
    return names;
}

UniqueFd OpenPartFile(const Folder& folder, const std::string& leaf, PartAccess access, int& error) {
    std::wstring name;
    if ((error = PartName(leaf, name)) != 0) return {};
    ACCESS_MASK rights = GENERIC_READ;
    ULONG disposition = nt::kFileOpen;
    switch (access) {
        case PartAccess::Read: break;
        case PartAccess::Append: rights = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES; break;
        case PartAccess::Restart:
            // Emptied only once it is known to be the part file itself (below).
            rights = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
            disposition = nt::kFileOpenIf;
            break;
    }
    HANDLE handle;
    const nt::Status status = OpenRelative(AsHandle(folder.Fd()), name, rights, disposition,
                                           nt::kNonDirectoryFile | nt::kOpenReparsePoint, handle,
                                           FILE_SHARE_READ | FILE_SHARE_DELETE);
    if (!nt::Succeeded(status)) {
        error = win32::ErrnoFromStatus(status);
        return {};
    }
    UniqueFd file(AsFd(handle));
    if (IsReparsePoint(handle) || !IsEntryItself(AsHandle(folder.Fd()), name, handle)) {
        error = ELOOP;
        return {};
    }
    if (access == PartAccess::Restart) {
        FILE_END_OF_FILE_INFO empty{};
        if (!::SetFileInformationByHandle(handle, FileEndOfFileInfo, &empty, sizeof empty)) {
            error = win32::LastErrno();
            return {};
        }
    }
    return file;
}

int RemovePartFile(const Folder& folder, const std::string& leaf) {
    std::wstring name;
    if (const int error = PartName(leaf, name)) return error;
    return RemoveAt(AsHandle(folder.Fd()), name);
}

int StagedFile::Create(const Folder& folder, const std::string& leaf) {
    Discard();
    static std::atomic<unsigned> counter{0};
    if (leaf.empty() || leaf == "." || leaf == "..") return EINVAL;
    std::wstring wideLeaf;
    if (const int error = ComponentName(leaf, wideLeaf)) return error;
    const HANDLE folderHandle = AsHandle(folder.Fd());
    if (const auto attributes = AttributesAt(folderHandle, wideLeaf);
        attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) && !(*attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return EISDIR;
    UniqueFd folderCopy(AsFd(Duplicate(folderHandle)));
    if (!folderCopy) return win32::LastErrno();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = std::string(kStagedPrefix) + std::to_string(::GetCurrentProcessId()) + "." +
                           std::to_string(counter.fetch_add(1)) + ".";
        HANDLE handle;
        const nt::Status status = OpenRelative(
            folderHandle, *win32::Widen(name), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, nt::kFileCreate,
            nt::kNonDirectoryFile | nt::kOpenReparsePoint, handle, FILE_SHARE_READ | FILE_SHARE_DELETE);
        if (!nt::Succeeded(status)) {
            if (status == nt::kObjectNameCollision) continue;  // left by an earlier process with the same id
            return win32::ErrnoFromStatus(status);
        }
        folder_ = Folder(std::move(folderCopy));
        file_ = UniqueFd(AsFd(handle));
        stagedName_ = std::move(name);
        leaf_ = leaf;
        budget_ = 0;
        size_ = writingOut_ = 0;
        return 0;
    }
    return EEXIST;
}

// Windows has no execute bits: a program is one by its name.
void StagedFile::MarkExecutable() {}

int StagedFile::Commit() {
    if (!file_) return EBADF;
    const auto leaf = win32::Widen(leaf_);
    const HANDLE folder = AsHandle(folder_.Fd());
    // The open file itself is renamed, so no other file can take its place
    // between writing and renaming.
    auto renameOver = [&] { return win32::RenameOpenFile(AsHandle(file_.Get()), folder, *leaf); };
    int error = renameOver();
    if (error == EACCES) {
        // A rename cannot replace a folder, and a link to a folder is one:
        // such a link is removed itself (never what it points to) and the
        // rename tried again.
        if (IsLinkAt(folder, *leaf) && RemoveAt(folder, *leaf) == 0) error = renameOver();
    }
    if (error == 0 && !file_.Reset()) error = errno ? errno : EIO;
    if (error != 0) {
        Discard();
        return error;
    }
    // A folder whose path cannot be told is flushed nowhere; SyncFileSystem() then fails.
    const auto folderPath = FinalPathOf(folder);
    Unflushed().Add(folderPath ? *folderPath + L"\\" + *leaf : L"?");
    stagedName_.clear();
    folder_ = Folder();
    return 0;
}

void StagedFile::Discard() {
    if (file_ && !stagedName_.empty()) {
        win32::DeleteOnClose(AsHandle(file_.Get()));
    } else if (!stagedName_.empty() && folder_.IsOpen()) {
        RemoveAt(AsHandle(folder_.Fd()), *win32::Widen(stagedName_));
    }
    file_.Reset();
    stagedName_.clear();
    folder_ = Folder();
}

UniqueFd OpenRegularIn(const Folder& folder, const std::string& leaf, int& error) {
    std::wstring name;
    if ((error = ComponentName(leaf, name)) != 0) return {};
    HANDLE handle;
    const nt::Status status = OpenRelative(AsHandle(folder.Fd()), name, GENERIC_READ, nt::kFileOpen,
                                           nt::kNonDirectoryFile | nt::kOpenReparsePoint, handle);
    if (status == nt::kFileIsADirectory) {
        error = IsLinkAt(AsHandle(folder.Fd()), name) ? ELOOP : EINVAL;
        return {};
    }
    if (!nt::Succeeded(status)) {
        error = win32::ErrnoFromStatus(status);
        return {};
    }
    UniqueFd file(AsFd(handle));
    if (IsReparsePoint(handle) || IsLinkAt(AsHandle(folder.Fd()), name)) {
        error = ELOOP;
        return {};
    }
    error = 0;
    return file;
}

int ReadFileIn(const Folder& folder, const std::string& leaf, std::size_t limit, std::string& content) {
    content.clear();
    int error = 0;
    const UniqueFd file = OpenRegularIn(folder, leaf, error);
    if (error != 0) return error;
    char buffer[4096];
    for (;;) {
        const long n = ReadSome(file.Get(), buffer, sizeof buffer);
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (content.size() + static_cast<std::size_t>(n) > limit) return EFBIG;
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

UniqueFd CreateForWriting(const std::filesystem::path& path) {
    // Others may read meanwhile; a running program refuses with a sharing violation (ETXTBSY).
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) win32::LastErrno();
    return UniqueFd(AsFd(handle));
}

UniqueFd OpenForReading(const std::filesystem::path& path) {
    const HANDLE handle = OpenByPath(path, GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) win32::LastErrno();
    return UniqueFd(AsFd(handle));
}

UniqueFd OpenRegularForReading(const std::filesystem::path& path, int& error) {
    // Backup semantics let a folder open too, so that it is told apart.
    const HANDLE handle = OpenByPath(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) {
        error = win32::LastErrno();
        return {};
    }
    UniqueFd file(AsFd(handle));
    const auto attributes = Attributes(handle);
    if (attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = EISDIR;
    } else if (::GetFileType(handle) != FILE_TYPE_DISK) {
        error = ENXIO;  // a console, a pipe, a device
    } else {
        error = attributes ? 0 : win32::LastErrno();
    }
    if (error != 0) return {};
    return file;
}

std::size_t WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        DWORD n = 0;
        if (!::WriteFile(AsHandle(fd), p + done, static_cast<DWORD>(std::min(size - done, kMaxTransfer)), &n,
                         nullptr)) {
            win32::LastErrno();
            break;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

long ReadSome(int fd, void* data, std::size_t size) {
    DWORD n = 0;
    if (!::ReadFile(AsHandle(fd), data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &n, nullptr)) {
        if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;  // the writing end of a pipe was closed
        win32::LastErrno();
        return -1;
    }
    return static_cast<long>(n);
}

// Windows takes this hint only when a file is opened
// (FILE_FLAG_SEQUENTIAL_SCAN), and its cache manager reads ahead on its own.
void AdviseSequentialReading(int) {}

// A folder cannot be opened for reading here (see OpenForReading), so an open file is a regular one.
std::optional<std::uint64_t> RegularFileSize(const UniqueFd& file) {
    LARGE_INTEGER size{};
    if (!file || !::GetFileSizeEx(AsHandle(file.Get()), &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

// The cache manager writes a file out lazily on its own; FlushFileBuffers
// would wait.
void StartWritingOut(const UniqueFd&, std::uint64_t, std::uint64_t) {}

bool Exists(const std::filesystem::path& path) { return AttributesFollowing(path).has_value(); }

UniqueFd OpenProbeFolder(const std::string& folder) {
    // Opening the folder follows links as looking up the whole path would.
    return UniqueFd(AsFd(OpenByPath(NativePath(folder), FILE_TRAVERSE | FILE_LIST_DIRECTORY, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS)));
}

namespace {

// A folder is the one kind of thing, besides a file, that can stand at a
// name the layer lets through; devices are refused by name.
FileKind KindOfAttributes(std::optional<DWORD> attributes) {
    if (!attributes) return FileKind::Missing;
    return (*attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Other : FileKind::Regular;
}

}  // namespace

FileKind KindAt(const std::filesystem::path& path) { return KindOfAttributes(AttributesFollowing(path)); }

FileKind KindIn(const UniqueFd& folder, const char* name) {
    const auto leaf = win32::Widen(name);
    HANDLE handle;
    if (!leaf ||
        !nt::Succeeded(OpenRelative(AsHandle(folder.Get()), *leaf, FILE_READ_ATTRIBUTES, nt::kFileOpen, 0, handle)))
        return FileKind::Missing;
    UniqueFd owned(AsFd(handle));
    return KindOfAttributes(Attributes(handle));
}

bool IsDirectory(const std::filesystem::path& path) {
    const auto attributes = AttributesFollowing(path);
    return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int MakeFolder(const std::filesystem::path& path) {
    return ::CreateDirectoryW(path.c_str(), nullptr) ? 0 : win32::LastErrno();
}

// Windows has no execute bits: a program is one by its name.
void MarkExecutableIfProgram(const std::filesystem::path&) {}

std::string ExecutableFolder() {
    const auto u8 = process().ExePath().parent_path().u8string();
    std::string folder(u8.begin(), u8.end());
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    return folder;
}

int EnterLauncherFolder() {
    const std::wstring folder = process().ExePath().parent_path().native();
    if (folder.empty()) return ENOENT;
    // A folder that cannot be opened is none to work in.
    const HANDLE handle = ::CreateFileW(LongForm(folder).c_str(), kFolderAccess, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return win32::LastErrno();
    const UniqueFd owned(AsFd(handle));
    if (const auto attributes = Attributes(handle); !attributes || !(*attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ENOTDIR;
    GameFolder& game = TheGameFolder();
    game.path = folder;
    // Beyond MAX_PATH it cannot be the current folder; paths then start from it in their long form.
    game.current = folder.size() < kLongPathFrom && ::SetCurrentDirectoryW(folder.c_str());
    return 0;
}

std::filesystem::path WorkingFolderPath() {
    if (const GameFolder& game = TheGameFolder(); !game.path.empty()) return game.path;
    std::error_code ec;
    return std::filesystem::current_path(ec);
}

std::filesystem::path AbsoluteNativePath(const std::string& utf8Path) {
    const std::filesystem::path native = NativePath(utf8Path);
    if (IsRooted(native.native())) return native;
    const std::wstring whole = WorkingFolderPath().native() + L"\\" + native.native();
    return whole.size() < kLongPathFrom ? std::filesystem::path(whole) : std::filesystem::path(LongForm(whole));
}

}  // namespace platform
