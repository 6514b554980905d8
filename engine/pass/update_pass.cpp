// The update pass: construction, the step list, the end steps, and the way
// the pass reports to the window.
#include "engine/pass/update_pass.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <optional>
#include <cstring>

#include "engine/pass/player_words.h"
#include "manifest/manifest.h"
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

UpdatePass::UpdatePass(double* stamp, TaskbarProgress** taskbarPointer,
                                     const DownloadSettings& passSettings)
    : settings(passSettings),
      updateStamp_(stamp),
      taskbar_(taskbarPointer),
      display_(PassControls{passSettings.statusLabel, passSettings.transferLabel, passSettings.speedLabel,
                            passSettings.fileBar, passSettings.totalBar, passSettings.startButton,
                            passSettings.checkButton, passSettings.texts, taskbarPointer}) {
    if (settings.address.empty() || settings.address.back() != u'/')
        throw Failure(FailureReach::Build, Message{"Address is not ending with \"/\"! (Did you use Setwright?)",
                                                   "Error", platform::Icon::Error});
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw VORN_INTERNAL_ERROR("curl_global_init").Reaching(FailureReach::Build);
    exeName_ = FromUtf8(platform::process().ExePath().filename().string());
}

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

std::int64_t UpdatePass::PerformanceCounter() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---------------------------------------------------------------------------
// The pass

namespace {

// The list could not be fetched.
Failure ManifestTransferFailed(const std::string& reason) {
    return Failure(FailureReach::Pass, Message{reason, DownloadErrorCaption, platform::Icon::Error});
}

}  // namespace

void UpdatePass::Execute() {
    try {
        RunPass();
    } catch (const Failure& failure) {
        EndWith(failure);
    } catch (const std::exception& error) {
        EndWith(EngineError(error.what()));  // any other error stops the pass as an EngineError does
    }
    if (settings.passEnded) settings.passEnded(outcome_);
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
            CloseOutputFile();
            return;
        case FailureReach::Stop:
        case FailureReach::Build:
            // The pass stops where it stands; the buttons stay disabled.
            pool.reset();  // abandons what is still unpacking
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
    easyHandle.reset(curl_easy_init());
    if (!easyHandle) throw ManifestTransferFailed("curl_easy_init failed");
    display_.ShowTransferLabels(true);
    display_.ApplyButtons(false);
    // Nothing of this pass is done yet: the bars start empty (a full check
    // follows a pass that left them full).
    display_.SetFilePosition(0).SetTotalPosition(0);
    display_.ReportStatus(text::DownloadingList);

    url = platform::ToSystemCodePage(settings.address + u"files.xml");
    manifestData.clear();
    platform::windowThread().Synchronize([this] {
        manifestTotal_ = settings.totalBar ? settings.totalBar->Max() : 0;
    });
    CURL* h = easyHandle.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &UpdatePass::ManifestWriteCallback);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &UpdatePass::HeaderCallback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    // An error page is no update list: a status of 400 or above fails the
    // transfer before its body arrives.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    ApplyConnectionOptions(h);

    display_.ShowTransferLabels(true);
    display_.SetSpeedText(u"");
    display_.Apply();
    sampleCount_ = PerformanceCounter();
    manifestTooLong_ = false;
    const CURLcode result = curl_easy_perform(h);
    long httpStatus = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &httpStatus);
    curl_easy_reset(h);
    const std::string manifestAddress = AddressForDisplay(ToUtf8(settings.address + u"files.xml"));
    if (manifestTooLong_) {
        manifestData = std::string();
        throw ManifestTransferFailed("The update list (files.xml) is longer than " +
                                     std::to_string(ManifestSizeLimit / (1024 * 1024)) + " MiB; it is refused.");
    }
    if (result != CURLE_OK)
        throw ManifestTransferFailed(
            InPlayersWords(settings.texts, result, ManifestTransferFailure(result, httpStatus, manifestAddress)));
    if (LooksLikeWebPage(manifestData))
        throw ManifestTransferFailed("The server sent a web page, not the update list: " + manifestAddress);
    // The bars showed the list arriving; nothing of the update is done yet.
    display_.SetStatusText(u"").SetSpeedText(u"").SetFilePosition(0).SetTotalPosition(0);
    display_.ShowTransferLabels(false);
    display_.Apply();
    VerifyManifestSignature();

    // A refused list ends the pass with status 3 after the parser's box: the
    // screen must not look ready.
    Manifest manifest;
    {
        const std::string data = std::exchange(manifestData, {});  // the entries are all that is needed from here
        ReadDocument(data, manifest, settings.manifestKey.has_value());
    }
    EntrySet entries(std::move(manifest.entries));
    const File selfEntry = manifest.self.value_or(File{});
    RefuseUnsafePaths(entries);
    RefuseImpossibleEntries(entries, selfEntry);
    VerifyRelease(entries, manifest.published, manifest.expires);
    RemoveStaleStagedFiles(entries);

    if (!selfEntry.path.empty() && SelfUpdate(selfEntry)) {
        outcome_ = PassOutcome::SelfUpdating;
        return;  // the application is to close
    }

    std::vector<File> files = entries.Release();
    const double savedStamp = *updateStamp_;
    const int quickCheck = (!settings.fullCheck && savedStamp != 0.0) ? 1 : 0;
    CheckFiles(files, quickCheck, savedStamp);
    OrderForFetching(files, settings.largeObjectThreshold);

    // The newest entry that this pass fetches; nothing is noted when nothing
    // needs fetching (the stamp then stays as it is).
    std::optional<double> newest;
    if (!files.empty()) newest = std::max_element(files.begin(), files.end(), CompareTimestamp)->timestamp;

    hashMismatch = false;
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

// A path as the file it names: folders split on either separator, empty and
// "." parts dropped, letters folded (so that "BIN\\.\\Data.dat" is "bin/data.dat").
std::string Normalised(const std::filesystem::path& path) {
    std::string out;
    for (const auto& part : platform::NativePath(path.string()).lexically_normal()) {
        std::string text = part.string();
        if (text.empty() || text == "." || text == "/") continue;
        for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        out += "/" + text;
    }
    return out;
}

// The name a path ends on, letters folded as Normalised() folds them: its
// last part that is neither empty nor ".". Two paths name the same file only
// when these agree. Empty for a path with a ".." part, whose file it does not tell.
std::string FinalName(std::string_view path) {
    std::string_view name;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") return {};
        if (!part.empty() && part != ".") name = part;
        start = end + 1;
    }
    std::string out(name);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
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
    // Files that belong to the launcher, never to the game.
    const auto working = std::filesystem::current_path();
    const struct {
        std::string file;
        const char* why;
    } own[] = {
        {Normalised(StampFilePath(settings.gamePath)), "it would overwrite the update stamp"},
        {Normalised(StampFilePath(settings.gamePath).parent_path() / TrustStateFileName),
         "it would overwrite the launcher's record of accepted lists"},
        {Normalised(platform::process().ExePath()), "it would overwrite the launcher itself"},
        {Normalised(std::filesystem::path(platform::ExecutableFolder()) / "update.sh"),
         "it would overwrite the update script"},
    };
    std::set<std::string> ownNames;
    for (const auto& o : own) ownNames.insert(FinalName(o.file));
    for (const auto& entry : entries) {
        const std::string path = ToUtf8(entry.path);
        std::string why = entry.size <= 0 ? "it has no size" : UnrealSizeReason(entry);
        // Resolving the whole path is only needed where the names agree.
        const std::string name = FinalName(path);
        if (why.empty() && !name.empty() && !ownNames.contains(name)) continue;
        const std::string file = Normalised(working / platform::NativePath(path));
        for (const auto& o : own)
            if (why.empty() && file == o.file) why = o.why;
        if (!why.empty()) throw RefusedEntry(path, why);
    }
}

void UpdatePass::RemoveStaleStagedFiles(const EntrySet& entries) {
    std::set<std::string> folders;
    std::string previous;
    for (const auto& entry : entries) {
        std::string folder = platform::SplitFolderAndLeaf(ToUtf8(entry.path)).first;
        if (folder.empty() || folder == previous) continue;  // neighbours mostly share a folder
        previous = folder;
        folders.insert(std::move(folder));
    }
    vorn::RemoveStaleStagedFiles(platform::Folder::Working(), {folders.begin(), folders.end()});
}

void UpdatePass::WriteStamp(double stamp) {
    // Replaced whole, so that an interrupted write never leaves a damaged stamp.
    const auto target = StampFilePath(settings.gamePath);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &stamp, sizeof bits);
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(bits >> (8 * i));
    int error = 0;
    const platform::Folder folder = OpenStampFolder(settings.gamePath, error);
    if (error == 0) error = platform::ReplaceFile(folder, target.filename().string(), {bytes, sizeof bytes});
    if (error != 0) throw EngineError("Cannot write " + target.string() + ": " + platform::SystemError(error).Text());
}

void UpdatePass::RunEndSteps() {
    easyHandle.reset();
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
