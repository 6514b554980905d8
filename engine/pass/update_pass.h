#pragma once
// One update pass: manifest, self-update, local check, download, stamp.
//
// The pass runs on a worker thread and shows itself only through its
// display (pass_display.h), which reaches the window's controls.
//
// The pass is laid out in layers, each folder using only those below it:
//   check/, download/, selfupdate/  the phases that work on the game folder:
//                                   CheckFiles and HashFile; DownloadFiles; SelfUpdate
//                                   and the update scripts it hands over to
//   pass/                           the pass itself (this class, RunPass, its end steps),
//                                   the list phase (FetchList, ParseManifest), the trust
//                                   checks, the entry set, the settings a front end builds
//   fetch/                          the transfer state (FetchSequence: replies cut into
//                                   objects), how transfers connect, the batch protocol
//   unpack/                         one object unpacked, verified and staged into place;
//                                   the workers that run one pipeline each
//   display/                        what the pass shows: the controls it reaches, the
//                                   display that applies its changes in the window thread,
//                                   progress texts and failures in a player's words

#include <atomic>
#include <cstdint>
#include <curl/curl.h>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/entry.h"
#include "core/failure.h"
#include "engine/fetch/batch_protocol.h"
#include "engine/fetch/transfer.h"
#include "engine/display/controls.h"
#include "engine/pass/entry_set.h"
#include "engine/display/pass_display.h"
#include "engine/display/progress_text.h"
#include "settings/texts.h"
#include "platform/files.h"
#include "platform/taskbar.h"

namespace vorn {

enum class PassOutcome;

// What the window hands to each pass. The controls and their texts stay
// owned by the window and must outlive the pass.
struct DownloadSettings {
    std::u16string address;   // base address of the update server, ends with "/"
    std::u16string gamePath;  // game program relative to the launcher's folder
    bool fullCheck = false;
    PassControls controls;    // its taskbar entry is the one handed to the pass
    // The base of the language `controls.texts` holds: the boxes the pass
    // words itself (the refused lists') are in it too.
    int languageBase = 0;
    ConnectionSettings connection;
    // The launcher's Ed25519 public key (32 raw bytes). With a key the pass
    // accepts only a signed list, not expired, that is not older than the
    // newest list it has accepted.
    std::optional<std::string> manifestKey;
    // How objects travel: larger ones alone, the others in batches closed once
    // past the limit. Tests scale them down; the launcher keeps these.
    std::int64_t largeObjectThreshold = LargeFileThreshold;
    std::int64_t batchSizeLimit = BatchSizeLimit;
    // Off: the update folder is on a static host or CDN without the batch
    // endpoint, and small objects come by plain GETs from the start (they
    // also do once the endpoint answers that it is not there).
    bool batchEndpoint = true;
    // Addresses that serve the same update folder, tried in order after
    // `address`: the list (and its signature) comes from the first that
    // answers, and an object that fails on one is fetched from the next.
    // Each ends with "/".
    std::vector<std::u16string> mirrors;
    // Called on the pass's thread as the last thing the pass does: the front
    // end decides there what the outcome means for the launcher (the
    // terminal's exit status; the window closes after a self-update). It
    // must not throw.
    std::function<void(PassOutcome)> passEnded;
};

// ---------------------------------------------------------------------------
// Constants, orderings, manifest.

constexpr std::int64_t ManifestSizeLimit = 64 * 1024 * 1024;  // a longer files.xml is refused

struct Manifest;
// Reads files.xml into the self entry and the entry set. Throws a Failure
// (its box captioned ManifestErrorCaption) for a list it refuses, and
// EngineError for an invalid hash or timestamp. `listPublished`, when given,
// receives the list's own publish time (the root's `published`, 0.0 without).
void ParseManifest(std::string_view manifestData, EntrySet& entries, File& selfEntry, double* listPublished = nullptr);
// The first half of it: the document's entries in document order, and the
// published time when `readPublished` is set.
void ReadDocument(std::string_view manifestData, Manifest& manifest, bool readPublished);

// What a failed transfer of the update list tells the player: the HTTP status
// ("HTTP 404: ADDRESS") or libcurl's reason ("Couldn't connect to server:
// ADDRESS").
std::string ManifestTransferFailure(CURLcode result, long httpStatus, const std::string& address);
// `address` without a user name or password, for a message.
std::string AddressForDisplay(std::string address);
// Whether a reply is an HTML page (a wrong address answered with a web page).
bool LooksLikeWebPage(std::string_view reply);

enum class ListRefusal;

// How a pass ended (for the headless launcher's exit status and for tests).
enum class PassOutcome {
    Running,
    FilesCurrent,  // every entry is present and verified, or nothing needed fetching
    Failed,        // a phase failed and reported it; end steps ran
    FetchFailed,   // fetching failed and was reported; no end steps: the launcher is to end
    Stopped,       // an error stopped the pass (buttons stay disabled)
    SelfUpdating,  // the launcher is being replaced; the application is to close
};

// ---------------------------------------------------------------------------

// Loads the transfer library now, where the program loads it at its first
// use: a pass constructed afterwards does not wait for it. Any thread.
void LoadTransferLibrary();

class UpdatePass {
public:
    // What one check worker does with each item it takes; `showTaken` moves
    // the total bar to that item at once (before a long digest).
    using CheckStep = std::function<void(std::size_t item, const std::function<void()>& showTaken)>;

    // Constructed suspended; Start() runs the pass on its own thread. Throws
    // a Failure reaching FailureReach::Build when `settings.address` does not
    // end with "/".
    UpdatePass(double* updateStamp, TaskbarProgress** taskbar, const DownloadSettings& settings);
    virtual ~UpdatePass();  // waits for a running pass
    UpdatePass(const UpdatePass&) = delete;
    UpdatePass& operator=(const UpdatePass&) = delete;

    void Start();
    void WaitFor();
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    PassOutcome Outcome() const { return outcome_; }
    // The stamp a finished pass advances: the launcher's own, held by its front end.
    const double* StampTarget() const { return updateStamp_; }

    // The whole pass (runs on the thread; tests may call it directly). Every
    // failure of a phase ends here, and is shown here.
    void Execute();
    // The sequence of a failure that ends the pass: status tag 3, the
    // failure's boxes, status text 3, and the display applied.
    void ShowFailure(const Failure& failure);

    // Phases. Each throws a Failure when it fails; one reaching
    // FailureReach::Pass ends the pass, and from DownloadFiles the launcher.
    // The update list's text, from the first address that answers (the
    // update address, then the mirrors). An address other than the first
    // becomes the pass's update address, and the others its mirrors, in order.
    std::string FetchList();
    // Refuses the list at the first entry whose path may not be used.
    void RefuseUnsafePaths(const EntrySet& entries);
    bool SelfUpdate(File selfEntry);  // true: the launcher is being replaced; false: it is current
    // Leaves in `files` the entries to fetch, critical ones first, followed
    // by the end marker (nothing at all when none is left); returns the
    // bytes of their objects together.
    std::int64_t CheckFiles(std::vector<File>& files, int quickCheck, double savedTimestamp);
    // After a quick check: digests, on the check's workers and with its
    // status and bar, the file beneath `root` of every entry that offers
    // patches and has not been digested yet (no link is followed), and sets
    // its `localBase`: the offer whose base the file is, or LocalBaseNone (no
    // such file, one that cannot be read whole, or a different one). A file
    // that is the entry's content already gets size 0, as the check marks a
    // current one. Throws InternalError when no digest can be made.
    void FindPatchBases(std::vector<File>& files, const platform::Folder& root);
    void DownloadFiles(std::vector<File>& files);
    void CreateFolders(const std::vector<File>& files);
    static void OrderForFetching(std::vector<File>& files, std::int64_t threshold = LargeFileThreshold);
    // Throws a Failure when the unpacked sizes of `files` (plus a margin) do
    // not fit on the game folder's file system. The entries larger than
    // `resumableAbove` also keep their compressed bytes while they arrive.
    void EnsureSpaceFor(const std::vector<File>& files, std::int64_t resumableAbove);

    // What the pass shows; the phases report through it.
    PassDisplay& Display() { return display_; }
    const DownloadSettings& Settings() const { return settings_; }

private:
    void RunPass();
    // The check's workers (WorkerCount, side by side) take the items 0 to
    // `count` - 1 one at a time from a shared counter and run their step
    // (`stepOfWorker` makes each worker's own) on each, while the status
    // says "Checking files, please wait..." and the total bar moves over
    // the items; the status text is cleared when all have ended. The first
    // exception of a step is rethrown here, once every worker has ended (none
    // takes another item after it).
    void CheckOnWorkers(std::size_t count, const std::function<CheckStep()>& stepOfWorker);
    // files.xml from `base`; throws a Failure. `answered` is false when the
    // address did not answer with a list (unreachable, too slow, an error
    // status, a redirect it may not follow, a web page). `servedFrom` becomes
    // the folder the list was redirected to, when it was.
    std::string FetchListFrom(const std::u16string& base, std::u16string& servedFrom, bool& answered);
    // What the list's signature transfer brought.
    struct SignatureReply {
        CURLcode result = CURLE_OK;
        long status = 0;
        std::string bytes;
    };
    // files.xml.sig from `base`, right after the list; throws a Failure (with
    // `answered` false) when the transfer failed as a network does, so that
    // the next address is tried.
    SignatureReply FetchSignatureFrom(const std::u16string& base, bool& answered);
    // The pass's own connection: the list, its signature, the batches and
    // the launcher's own object go one after another on it.
    CURL* Connection();
    // What a failure does to the pass: shown, then the end steps or not.
    void EndWith(const Failure& failure);
    void RunEndSteps();
    // With a key: the list's signature (fetched after it), then its age and
    // expiry; each throws a Failure that refuses the list. Only a list that
    // passed them all is recorded as accepted (the trust state advances).
    void VerifyManifestSignature(const std::string& listData);
    void VerifyRelease(const EntrySet& entries, double listPublished, double listExpires);
    std::optional<ListRefusal> SignatureRefusal(const std::string& listData) const;
    void WriteStamp(double stamp);
    // Refuses the list at the first entry (the self entry first) that has no
    // size, a size beyond any disk, or the name of one of the launcher's own files.
    void RefuseImpossibleEntries(const EntrySet& entries, const File& selfEntry);
    // Returns the part files met on the way ({folder, leaf}).
    std::vector<std::pair<std::string, std::string>> RemoveStaleStagedFiles(const EntrySet& entries);

    // Copied at construction; FetchList may put a mirror in the update
    // address's place, before any other phase reads them.
    DownloadSettings settings_;
    double* updateStamp_;              // the window's stamp of the newest list fully applied
    TaskbarProgress** taskbar_;        // the window's taskbar entry, once it has one
    PassDisplay display_;
    EasyHandle connection_;            // made on first use, closed by the end steps
    std::optional<SignatureReply> signature_;  // a keyed pass's, fetched with the list
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<PassOutcome> outcome_{PassOutcome::Running};
};

}  // namespace vorn
