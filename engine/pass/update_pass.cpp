// The update pass: construction, the step list, the end steps, and the way
// the pass reports to the window.
#include "engine/pass/update_pass.h"

#include <algorithm>
#include <map>
#include <cctype>
#include <filesystem>
#include <set>
#include <optional>
#include <cstring>

#include "engine/display/player_words.h"
#include "engine/download/fetch_routes.h"
#include "engine/download/patch_choice.h"
#include "engine/fetch/resume.h"
#include "engine/unpack/object_pipeline.h"
#include "engine/unpack/worker_count.h"
#include "manifest/manifest.h"
#include "manifest/path_identity.h"
#include "manifest/signature.h"
#include "settings/settings.h"
#include "settings/texts.h"
#include "platform/atomic_file.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/window_thread.h"

namespace vorn {
namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
               return p == std::tolower(static_cast<unsigned char>(t));
           });
}

}  // namespace

std::string AddressForDisplay(std::string address) {
    const auto scheme = address.find("://");
    const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t hostEnd = std::min(address.find_first_of("/?#", hostStart), address.size());
    const auto at = address.rfind('@', hostEnd == 0 ? 0 : hostEnd - 1);
    if (at != std::string::npos && at >= hostStart && at < hostEnd) address.erase(hostStart, at + 1 - hostStart);
    return address;
}

std::string ManifestTransferFailure(CURLcode result, long httpStatus, const std::string& address) {
    if (result == CURLE_HTTP_RETURNED_ERROR && httpStatus >= 400)
        return "HTTP " + std::to_string(httpStatus) + ": " + address;
    return std::string(curl_easy_strerror(result)) + ": " + address;
}

bool LooksLikeWebPage(std::string_view reply) {
    if (reply.substr(0, 3) == "\xEF\xBB\xBF") reply.remove_prefix(3);
    while (!reply.empty() && std::isspace(static_cast<unsigned char>(reply.front()))) reply.remove_prefix(1);
    return StartsWithIgnoringCase(reply, "<!doctype html") || StartsWithIgnoringCase(reply, "<html");
}

namespace {

PassControls WithTaskbar(PassControls controls, TaskbarProgress** taskbar) {
    controls.taskbar = taskbar;
    return controls;
}

}  // namespace

UpdatePass::UpdatePass(double* stamp, TaskbarProgress** taskbarPointer, const DownloadSettings& passSettings)
    : settings_(passSettings),
      updateStamp_(stamp),
      taskbar_(taskbarPointer),
      display_(WithTaskbar(passSettings.controls, taskbarPointer)) {
    if (settings_.address.empty() || settings_.address.back() != u'/')
        throw Failure(FailureReach::Build, Message{"Address is not ending with \"/\"! (Did you use Setwright?)",
                                                   "Error", platform::Icon::Error});
    // Under a low cap a batch must still arrive within the time the server
    // gives it: batches shrink, and objects too large for one come alone.
    if (const std::int64_t rate = CapRate(settings_.connection); rate > 0) {
        const std::int64_t fits = BatchSizeForCap(settings_.batchSizeLimit, rate, UnpackWorkerCount());
        settings_.batchSizeLimit = std::min(settings_.batchSizeLimit, fits);
        settings_.largeObjectThreshold = std::min(settings_.largeObjectThreshold, fits);
    }
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw VORN_INTERNAL_ERROR("curl_global_init").Reaching(FailureReach::Build);
}

void LoadTransferLibrary() { (void)curl_easy_strerror(CURLE_OK); }

UpdatePass::~UpdatePass() {
    WaitFor();
    curl_global_cleanup();
}

void UpdatePass::Start() {
    thread_ = std::thread([this] { Execute(); });
}

void UpdatePass::WaitFor() {
    if (thread_.joinable()) thread_.join();
}

CURL* UpdatePass::Connection() {
    if (!connection_) connection_.reset(curl_easy_init());
    if (!connection_) throw Failure(FailureReach::Pass, Message{"curl_easy_init failed", DownloadErrorCaption, platform::Icon::Error});
    return connection_.get();
}

// ---------------------------------------------------------------------------
// The pass

void UpdatePass::Execute() {
    try {
        RunPass();
    } catch (const Failure& failure) {
        EndWith(failure);
    } catch (const std::exception& error) {
        EndWith(EngineError(error.what()));  // any other error stops the pass as an EngineError does
    }
    if (settings_.passEnded) settings_.passEnded(outcome_);
}

void UpdatePass::EndWith(const Failure& failure) {
    switch (failure.Reach()) {
        case FailureReach::Pass:
            ShowFailure(failure);
            outcome_ = PassOutcome::Failed;
            RunEndSteps();
            return;
        case FailureReach::Fetch:
            // The launcher is to end: the end steps do not run.
            ShowFailure(failure);
            outcome_ = PassOutcome::FetchFailed;
            return;
        case FailureReach::Stop:
        case FailureReach::Build:
            // The pass stops where it stands (its fetch gave up what was
            // still unpacking); the buttons stay disabled.
            outcome_ = PassOutcome::Stopped;
            ShowMessages(failure);
            return;
    }
}

void UpdatePass::ShowFailure(const Failure& failure) {
    display_.SetStatusTag(text::CouldNotUpdate);
    ShowMessages(failure);
    display_.SetStatusText(display_.Text(text::CouldNotUpdate));
    display_.Apply();
}

void UpdatePass::RunPass() {
    display_.ShowTransferLabels(true);
    display_.ApplyButtons(false);
    // Nothing of this pass is done yet: the bars start empty (a full check
    // follows a pass that left them full).
    display_.SetFilePosition(0).SetTotalPosition(0);
    std::string listData = FetchList();
    // The bars showed the list arriving; nothing of the update is done yet.
    display_.SetStatusText(u"").SetSpeedText(u"").SetFilePosition(0).SetTotalPosition(0);
    display_.ShowTransferLabels(false);
    display_.Apply();
    VerifyManifestSignature(listData);

    // A refused list ends the pass with status 3 after the parser's box: the
    // screen must not look ready.
    Manifest manifest;
    {
        const std::string data = std::exchange(listData, {});  // the entries are all that is needed from here
        ReadDocument(data, manifest, settings_.manifestKey.has_value());
    }
    EntrySet entries(std::move(manifest.entries));
    const File selfEntry = manifest.self.value_or(File{});
    RefuseUnsafePaths(entries);
    RefuseImpossibleEntries(entries, selfEntry);
    VerifyRelease(entries, manifest.published, manifest.expires);
    const auto parts = RemoveStaleStagedFiles(entries);

    if (!selfEntry.path.empty() && SelfUpdate(selfEntry)) {
        outcome_ = PassOutcome::SelfUpdating;
        return;  // the application is to close
    }

    std::vector<File> files = entries.Release();
    const double savedStamp = *updateStamp_;
    const int quickCheck = (!settings_.fullCheck && savedStamp != 0.0) ? 1 : 0;
    CheckFiles(files, quickCheck, savedStamp);
    // What cut transfers kept for files that are now current, or no longer listed, is of no use.
    RemoveSettledPartFiles(platform::Folder::Working(), parts, files);
    // The newest entry that this pass fetches, or finds current while it
    // chooses patches; nothing is noted when nothing needed fetching (the
    // stamp then stays as it is).
    std::optional<double> newest;
    if (!files.empty()) newest = std::max_element(files.begin(), files.end(), CompareTimestamp)->timestamp;
    ChooseObjects(files, platform::Folder::Working(), parts);
    FindPatchBases(files, platform::Folder::Working());
    ChoosePatches(files, FromUtf8(platform::process().ExePath().filename().string()));
    OrderForFetching(files, settings_.largeObjectThreshold);

    try {
        DownloadFiles(files);
    } catch (const Failure& failure) {
        // A failed fetch ends the launcher; the front end picks the exit status.
        if (failure.Reach() == FailureReach::Pass) throw failure.Reaching(FailureReach::Fetch);
        throw;
    }
    if (newest && *newest > *updateStamp_) {
        // The fetch has put what it wrote on the disk: the stamp may vouch for it.
        WriteStamp(*newest);
        *updateStamp_ = *newest;
    }
    outcome_ = PassOutcome::FilesCurrent;
    RunEndSteps();
}

namespace {

Failure RefusedEntry(const std::string& path, const std::string& reason) {
    return Failure(FailureReach::Pass, Message{"Refusing \"" + path + "\" from the update list: " + reason + ".",
                                               ManifestErrorCaption, platform::Icon::Error});
}

}  // namespace

void UpdatePass::RefuseUnsafePaths(const EntrySet& entries) {
    // The text alone, with no system call: the files that are written have
    // their folders opened one by one without following links (and links are
    // refused before anything is written), so what lies on the disk is decided
    // there, for those files only.
    for (const auto& entry : entries) {
        const std::string path = ToUtf8(entry.path);
        const std::string reason = UnsafeManifestPathReason(path);
        if (!reason.empty()) throw RefusedEntry(path, reason);
    }
}

namespace {

// A path beneath the game folder as the file layer opens it (see
// path_identity.h); empty when the path climbs out with a ".." part, which
// names no file of the game folder.
std::string GameFileIdentity(const std::string& path) {
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find_first_of("\\/"), rest.size());
        if (rest.substr(0, end) == "..") return {};
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return PathIdentity(FromUtf8(path));
}

// Why an entry's sizes cannot be those of a real file, or empty when they can.
// Every total over the list is held at its largest value rather than wrapping;
// this keeps any single entry from coming near it.
std::string UnrealSizeReason(const File& entry) {
    if (entry.size > LargestRealSize) return "its size (" + std::to_string(entry.size) + " bytes) is beyond any disk";
    if (entry.unpacked > LargestRealSize)
        return "its unpacked size (" + std::to_string(entry.unpacked) + " bytes) is beyond any disk";
    return {};
}

}  // namespace

void UpdatePass::RefuseImpossibleEntries(const EntrySet& entries, const File& selfEntry) {
    if (const std::string why = UnrealSizeReason(selfEntry); !why.empty())
        throw RefusedEntry(ToUtf8(selfEntry.path), why);
    // Files that belong to the launcher, never to the game, named as the
    // list names the game's files: letter case folded as every system's file
    // layer may fold it.
    const std::string stamp = StampFileInGameFolder(settings_.gamePath);
    const std::string stampFolder = platform::SplitFolderAndLeaf(stamp).first;
    const auto exeName = platform::process().ExePath().filename().u8string();
    const struct {
        std::string file;  // relative to the game folder, the launcher's own
        const char* why;
    } own[] = {
        {stamp, "it would overwrite the update stamp"},
        {stampFolder.empty() ? TrustStateFileName : stampFolder + "/" + TrustStateFileName,
         "it would overwrite the launcher's record of accepted lists"},
        {std::string(exeName.begin(), exeName.end()), "it would overwrite the launcher itself"},
        {"update.sh", "it would overwrite the update script"},
    };
    std::map<std::string, const char*> ownFiles;
    for (const auto& o : own)
        if (std::string identity = GameFileIdentity(o.file); !identity.empty()) ownFiles.emplace(std::move(identity), o.why);
    for (const auto& entry : entries) {
        const std::string path = ToUtf8(entry.path);
        std::string why = entry.size <= 0 ? "it has no size" : UnrealSizeReason(entry);
        if (why.empty())
            if (const auto it = ownFiles.find(GameFileIdentity(path)); it != ownFiles.end()) why = it->second;
        if (!why.empty()) throw RefusedEntry(path, why);
    }
}

namespace {

// A walk of the game folder must end, whatever lies in it (a player's own
// deep or huge trees).
constexpr int LeftoverWalkDepth = 32;
constexpr std::size_t LeftoverWalkFolders = 20000;

// Removes the launcher's own staged and part files from the folders beneath
// `folder` (at `path`, the list's "\" form) that no entry of the list lies in
// (`listed` holds their identities): such a folder has left the list, and no
// object will come for them. Nothing else there is touched, and no link is
// followed. `budget` counts the folders the walk may still open.
void RemoveLeftoversBeneath(const platform::Folder& folder, const std::string& path, int depth,
                            const std::set<std::string>& listed, std::size_t& budget) {
    if (depth >= LeftoverWalkDepth) return;
    for (const std::string& name : folder.Subfolders()) {
        if (budget == 0) return;
        --budget;
        int error = 0;
        const platform::Folder sub = folder.Descend(name, false, error);
        if (error != 0) continue;
        const std::string subPath = path.empty() ? name : path + "\\" + name;
        if (!listed.contains(PathIdentity(FromUtf8(subPath)))) {
            std::vector<std::string> leaves;
            sub.RemoveStagedFiles(&leaves);
            for (const std::string& leaf : leaves) platform::RemovePartFile(sub, leaf);
        }
        RemoveLeftoversBeneath(sub, subPath, depth + 1, listed, budget);
    }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> UpdatePass::RemoveStaleStagedFiles(const EntrySet& entries) {
    std::set<std::string> folders;
    std::string previous;
    for (const auto& entry : entries) {
        std::string folder = platform::SplitFolderAndLeaf(ToUtf8(entry.path)).first;
        if (folder.empty() || folder == previous) continue;  // neighbours mostly share a folder
        previous = folder;
        folders.insert(std::move(folder));
    }
    const platform::Folder root = platform::Folder::Working();
    std::vector<std::pair<std::string, std::string>> parts;
    vorn::RemoveStaleStagedFiles(root, {folders.begin(), folders.end()}, &parts);
    // The listed folders have been swept, and their parts are kept for the
    // check to settle; the folders that left the list keep nothing.
    std::set<std::string> listed;
    for (const std::string& folder : folders) listed.insert(PathIdentity(FromUtf8(folder)));
    std::size_t budget = LeftoverWalkFolders;
    if (root.IsOpen()) RemoveLeftoversBeneath(root, "", 0, listed, budget);
    return parts;
}

void UpdatePass::WriteStamp(double stamp) {
    // Replaced whole, so that an interrupted write never leaves a damaged stamp.
    const auto target = StampFilePath(settings_.gamePath);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &stamp, sizeof bits);
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(bits >> (8 * i));
    int error = 0;
    const platform::Folder folder = OpenStampFolder(settings_.gamePath, error);
    if (error == 0) error = platform::ReplaceFile(folder, target.filename().string(), {bytes, sizeof bytes});
    if (error != 0) throw EngineError("Cannot write " + target.string() + ": " + platform::SystemError(error).Text());
}

void UpdatePass::RunEndSteps() {
    connection_.reset();
    display_.ShowTransferLabels(false);
    // Full bars say that everything is in place; a failed pass leaves them
    // empty.
    const std::int64_t filled = outcome_ == PassOutcome::Failed ? 0 : 1;
    display_.SetFileMax(1).SetFilePosition(filled).SetTotalMax(1).SetTotalPosition(filled).SetTransferText(u"").SetSpeedText(u"");
    display_.Apply();
    if (taskbar_ && *taskbar_)
        platform::windowThread().Synchronize([this] { (*taskbar_)->SetProgressState(TaskbarState::NoProgress); });
    display_.ApplyButtons(true);
}

}  // namespace vorn
