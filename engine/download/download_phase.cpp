// The download phase: space, folders, order, and the fetch of the objects
// (object_fetch.h), which the write path and the unpack pool turn into
// verified files.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/display/file_words.h"
#include "engine/download/object_fetch.h"
#include "engine/pass/update_pass.h"
#include "engine/fetch/fetch_sequence.h"
#include "engine/fetch/resume.h"
#include "settings/settings.h"
#include "settings/texts.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "platform/window_thread.h"

namespace vorn {
namespace {

bool IsSeparator(char16_t ch) { return ch == u'\\' || ch == u'/'; }

// The text up to (not including) the last separator; empty without one.
std::u16string FolderPart(const std::u16string& path) {
    const auto it = std::find_if(path.rbegin(), path.rend(), IsSeparator);
    if (it == path.rend()) return {};
    return path.substr(0, static_cast<std::size_t>(path.rend() - it) - 1);
}

// Whole decimal megabytes, rounded up for what is needed and down for what is free.
std::string Megabytes(std::int64_t bytes, bool roundUp) {
    constexpr std::int64_t MB = 1000000;
    return std::to_string(bytes / MB + (roundUp && bytes % MB > 0 ? 1 : 0));
}

}  // namespace

void UpdatePass::EnsureSpaceFor(const std::vector<File>& files, std::int64_t resumableAbove) {
    std::int64_t needed = 0;
    for (const File& entry : files)
        if (!entry.path.empty() && entry.unpacked > 0) needed = AddSizes(needed, entry.unpacked);
    if (needed == 0) return;
    const platform::Folder root = platform::Folder::Working();
    // The part files grow beside the files they will become.
    needed = AddSizes(needed, PartBytesToCome(root, files, resumableAbove));
    needed = AddSizes(needed, FreeSpaceReserve);
    const std::int64_t free = root.FreeBytes();
    if (free < 0 || needed <= free) return;
    throw Failure(FailureReach::Pass, Message{"Not enough disk space: " + Megabytes(needed, true) + " MB needed, " +
                                                  Megabytes(free, false) + " MB free.",
                                              DownloadErrorCaption, platform::Icon::Error});
}

void UpdatePass::OrderForFetching(std::vector<File>& files, std::int64_t threshold) {
    // A patch comes alone too: download.php serves no patch in a batch.
    const auto alone = [&](const File& f) { return f.size > threshold || f.form == ObjectForm::Patch; };
    std::size_t p = 0;
    while (p < files.size() && alone(files[p])) ++p;
    for (std::size_t i = p + 1; i < files.size(); ++i) {
        if (alone(files[i])) {
            std::swap(files[p], files[i]);
            ++p;
        }
    }
}

namespace {

Failure RefusedFolder(std::string text, std::string caption, platform::Icon icon) {
    return Failure(FailureReach::Pass, Message{std::move(text), std::move(caption), icon});
}

}  // namespace

void UpdatePass::CreateFolders(const std::vector<File>& files) {
    std::set<std::u16string> folders;
    for (const File& entry : files) {
        if (entry.path.empty()) continue;  // the end marker
        // Nothing is created until every path is known to stay in the game folder.
        if (const std::string reason = platform::UnsafePathReason(ToUtf8(entry.path), "."); !reason.empty())
            throw RefusedFolder("Refused to write \"" + ToUtf8(entry.path) + "\": " + reason + ".",
                                DownloadErrorCaption, platform::Icon::Error);
        const std::u16string folder = FolderPart(entry.path);
        for (std::size_t i = 0; i < folder.size(); ++i)
            if (IsSeparator(folder[i])) folders.insert(folder.substr(0, i));
        if (!folder.empty()) folders.insert(folder);
    }
    for (const std::u16string& folder : folders) {
        const std::string utf8 = ToUtf8(folder);
        if (const std::string reason = platform::UnsafePathReason(utf8, "."); !reason.empty())
            throw RefusedFolder("Refused to create the folder \"" + utf8 + "\": " + reason + ".", DownloadErrorCaption,
                                platform::Icon::Error);
    }
    // Made one component at a time beneath the game folder, never through a
    // symbolic link: a link where a folder should be fails like a file there.
    const platform::Folder root = platform::Folder::Working();
    for (const std::u16string& folder : folders) {
        int error = root.IsOpen() ? 0 : platform::SystemError::Last().Code();
        if (error == 0) root.Descend(ToUtf8(folder), true, error);
        if (error != 0) throw Failure(FailureReach::Pass, FileFailure(FileStep::MakeFolder, ToUtf8(folder), error));
    }
}

void UpdatePass::DownloadFiles(std::vector<File>& files) {
    EnsureSpaceFor(files, settings_.largeObjectThreshold);
    CreateFolders(files);
    if (files.empty()) {
        display_.ReportStatus(text::AllUpToDate);
        return;
    }

    // The game program's folder, which the window starts the game in.
    {
        int error = 0;
        OpenStampFolder(settings_.gamePath, error);
        if (error != 0)
            Show({"Nie utworzono dla run_custom", "", platform::Icon::Error});  // a notice: the fetch goes on
    }

    if (taskbar_ && *taskbar_) {
        TaskbarProgress* progress = *taskbar_;
        platform::windowThread().Synchronize([progress] { progress->SetProgressState(TaskbarState::Normal); });
    }

    std::int64_t total = 0;
    for (const File& entry : files) total = AddSizes(total, entry.size);
    CURL* batchHandle = Connection();
    FetchSequence sequence(display_, files, total);
    display_.SetTotalPosition(0).SetTotalMax(total);
    display_.Apply();
    FetchObjects(sequence, display_, settings_, batchHandle);

    // The write path has shown "Hashes mismatch!"; the pass must not count
    // as complete, so that the next one fetches the file again.
    if (sequence.HashMismatch()) throw Failure(FailureReach::Pass);
    // What the pass wrote reaches the disk before the screen or the stamp
    // vouches for it: a step of its own, for the files of this pass only.
    display_.ReportStatus(text::SavingToDisk);
    if (!sequence.GameFolder().SyncFileSystem())
        throw EngineError(std::string("Cannot write the game files to the disk: ") +
                          platform::SystemError::Last().Text());
    display_.ReportStatus(text::DownloadComplete);
}

}  // namespace vorn
