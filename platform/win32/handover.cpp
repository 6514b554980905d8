// The handover on Windows: a running program's file cannot be removed or
// overwritten, but it can be renamed. The old file is renamed aside under a
// staged name (which no list path can take), the received file takes the
// launcher's name, and the new launcher is started at once, without a command
// interpreter. The old file goes on a later run, once its process has ended.
#include "platform/handover.h"

#include <windows.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/folder_claim.h"
#include "platform/system_error.h"
#include "platform/win32/command_line.h"
#include "platform/win32/error.h"
#include "platform/win32/native.h"
#include "platform/win32/relative.h"

namespace platform {
namespace {

using win32::AsFd;
using win32::AsHandle;

// A path from UTF-8 text (a narrow path would be read as Latin-1 here), in
// its long form when it reaches beyond MAX_PATH.
std::filesystem::path PathOf(const std::string& utf8) { return win32::Widen(utf8) ? NativePath(utf8) : std::filesystem::path(); }

// A file opened for renaming, never through a link at its name.
UniqueFd OpenForRenaming(const std::filesystem::path& path) {
    return UniqueFd(AsFd(::CreateFileW(path.c_str(), DELETE | SYNCHRONIZE, win32::kShareAll, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
}

// One file's move within the file system, undone on request.
class Move {
public:
    // Renames `from` to `leaf` in the folder `to`; returns 0 or the errno.
    int Make(const std::filesystem::path& from, const std::filesystem::path& to, const std::wstring& leaf) {
        file_ = OpenForRenaming(from);
        if (!file_) return win32::LastErrno();
        home_ = Folder::At(from.parent_path());
        target_ = Folder::At(to);
        if (!home_.IsOpen() || !target_.IsOpen()) return win32::LastErrno();
        homeLeaf_ = from.filename().wstring();
        const int error = win32::RenameOpenFile(AsHandle(file_.Get()), AsHandle(target_.Fd()), leaf);
        moved_ = error == 0;
        return error;
    }
    void Undo() {
        if (moved_) win32::RenameOpenFile(AsHandle(file_.Get()), AsHandle(home_.Fd()), homeLeaf_);
        moved_ = false;
    }

private:
    UniqueFd file_;
    Folder home_, target_;
    std::wstring homeLeaf_;
    bool moved_ = false;
};

// Starts `program` detached, its output where this process's goes and its
// input from nothing; it inherits no other handle.
SystemError StartDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& workingFolder) {
    std::vector<std::wstring> wideArguments;
    for (const auto& argument : arguments) {
        const auto wide = win32::Widen(argument);
        if (!wide) return SystemError(EILSEQ);
        wideArguments.push_back(*wide);
    }
    std::wstring commandLine = win32::CommandLine(program.wstring(), wideArguments);
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const UniqueFd nothing(AsFd(::CreateFileW(L"NUL", GENERIC_READ, win32::kShareAll, &inheritable, OPEN_EXISTING,
                                              0, nullptr)));
    if (!nothing) return SystemError::Last();
    std::vector<HANDLE> handles{AsHandle(nothing.Get())};
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles.front();
    for (HANDLE* slot : {&startup.StartupInfo.hStdOutput, &startup.StartupInfo.hStdError}) {
        const HANDLE handle = ::GetStdHandle(slot == &startup.StartupInfo.hStdOutput ? STD_OUTPUT_HANDLE
                                                                                     : STD_ERROR_HANDLE);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
        *slot = handle;
        ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        if (std::find(handles.begin(), handles.end(), handle) == handles.end()) handles.push_back(handle);
    }
    // Only the standard handles are inherited, whatever else is open.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<std::byte> list(size);
    startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
    if (!::InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size)) return SystemError::Last();
    if (!::UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                     handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
        const SystemError error = SystemError::Last();
        ::DeleteProcThreadAttributeList(startup.lpAttributeList);
        return error;
    }
    PROCESS_INFORMATION started{};
    // A folder beyond MAX_PATH cannot be a current folder; the new launcher
    // finds its own folder by itself.
    const wchar_t* startIn =
        workingFolder.empty() || workingFolder.native().size() >= MAX_PATH - 1 ? nullptr : workingFolder.c_str();
    const BOOL ok = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                     EXTENDED_STARTUPINFO_PRESENT, nullptr, startIn,
                                     &startup.StartupInfo, &started);
    const SystemError error = ok ? SystemError() : SystemError::Last();
    ::DeleteProcThreadAttributeList(startup.lpAttributeList);
    if (!ok) return error;
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return {};
}

}  // namespace

// `path` without the "\\?\" that lets file calls reach beyond MAX_PATH.
std::filesystem::path PlainForm(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    if (text.starts_with(L"\\\\?\\UNC\\")) return L"\\" + text.substr(7);
    if (text.starts_with(L"\\\\?\\")) return text.substr(4);
    return path;
}

std::optional<HandoverFailure> HandOver(const Handover& plan) {
    const std::filesystem::path old = PathOf(plan.oldExecutable), received = PathOf(plan.receivedFile),
                                next = PathOf(plan.newExecutable);
    auto failure = [](const std::string& what, int error) {
        return HandoverFailure{false, what + ": " + SystemError(error).Text()};
    };
    // Windows starts no program whose path reaches beyond MAX_PATH (and Wine
    // then starts a wrong one): refused before anything is moved.
    if (PlainForm(next).native().size() >= MAX_PATH) {
        if (received != next) ::DeleteFileW(received.c_str());
        return HandoverFailure{true, "The new launcher cannot be started from a folder whose path is longer than " +
                                         std::to_string(MAX_PATH - 1 - next.filename().native().size()) +
                                         " characters. Move the game folder to a shorter path and start the "
                                         "launcher again: " + PlainForm(next).parent_path().string()};
    }
    // Staged names go with the next pass's sweep too; this one stays unique.
    const std::wstring aside = L".vorn-staged-replaced-" + std::to_wstring(plan.processId) + L".";
    Move oldAside;
    if (const int error = oldAside.Make(old, old.parent_path(), aside))
        return failure("Cannot move the running launcher " + old.string() + " aside", error);
    Move newInPlace;
    if (received != next) {
        if (const int error = newInPlace.Make(received, next.parent_path(), next.filename().wstring())) {
            oldAside.Undo();
            return failure("Cannot move " + received.string() + " to " + next.string(), error);
        }
    }
    // The new launcher starts at once, while this one still ends: the game
    // folder's claim goes first, so that the new one can take it.
    const bool claimed = ReleaseFolderClaim();
    if (const SystemError error = StartDetached(PlainForm(next), plan.arguments, PathOf(plan.workingFolder))) {
        int ignored = 0;
        if (claimed) ClaimWorkingFolder(ignored);
        newInPlace.Undo();
        oldAside.Undo();
        return failure("Cannot start " + next.string(), error.Code());
    }
    return std::nullopt;
}

void RemoveFormerVersions(const std::filesystem::path& executable) {
    if (const Folder folder = Folder::At(executable.parent_path()); folder.IsOpen()) folder.RemoveStagedFiles();
}

}  // namespace platform
