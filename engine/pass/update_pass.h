#pragma once
// One update pass: manifest, self-update, local check, download, stamp.
//
// The pass runs on a worker thread and shows itself only through its
// display (pass_display.h), which reaches the window's controls.
//
// The code is split over several files by phase:
//   pass/update_pass.cpp            construction, the pass, its end steps
//   pass/pass_display.cpp           what the pass shows, applied in the window thread
//   pass/list_phase.cpp             ParseManifest
//   pass/entry_set.cpp              the entries in path order
//   pass/progress_text.cpp          the amounts, speed and status texts
//   pass/trust.cpp                  a keyed launcher's signature, age and expiry checks
//   fetch/transfer.cpp              libcurl set-up and the write callbacks
//   fetch/download_phase.cpp        DownloadFiles, CreateFolders
//   fetch/batch_protocol.cpp        what a batch request says and what its reply may say
//   unpack/object_pipeline.cpp      one object unpacked, verified and staged into place
//   unpack/unpack_pool.cpp          the workers that run one pipeline each
//   check/check_phase.cpp           CheckFiles, CheckWorker, HashFile
//   selfupdate/self_update.cpp      SelfUpdate
//   selfupdate/update_script.cpp    the update scripts it hands over to

#include <atomic>
#include <bzlib.h>
#include <chrono>
#include <cstdint>
#include <curl/curl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "engine/fetch/batch_protocol.h"
#include "engine/pass/controls.h"
#include "engine/pass/entry_set.h"
#include "engine/pass/pass_display.h"
#include "engine/pass/progress_text.h"
#include "engine/selfupdate/update_script.h"
#include "engine/unpack/object_pipeline.h"
#include "settings/texts.h"
#include "engine/unpack/unpack_pool.h"
#include "core/entry.h"
#include "platform/files.h"
#include "platform/taskbar.h"

namespace vorn {

enum class PassOutcome;

// What the window hands to each pass. The controls and the list stay owned
// by the window and must outlive the pass.
struct DownloadSettings {
    std::u16string address;   // base address of the update server, ends with "/"
    std::u16string gamePath;  // game program relative to the launcher's folder
    bool fullCheck = false;
    LabelControl* statusLabel = nullptr;
    LabelControl* transferLabel = nullptr;
    LabelControl* speedLabel = nullptr;
    ProgressBarControl* fileBar = nullptr;
    ProgressBarControl* totalBar = nullptr;
    ButtonControl* startButton = nullptr;
    ButtonControl* checkButton = nullptr;
    const TextList* texts = nullptr;
    bool skipPeerCheck = false;
    bool skipHostCheck = false;
    // A transfer that receives nothing for this long is given up, so that a
    // connection that died silently cannot hold the pass forever.
    long stallSeconds = 60;
    // The launcher's Ed25519 public key (32 raw bytes). With a key the pass
    // accepts only a signed list, not expired, that is not older than the
    // newest list it has accepted.
    std::optional<std::string> manifestKey;
    // How objects travel: larger ones alone, the others in batches closed once
    // past the limit. Tests scale them down; the launcher keeps these.
    std::int64_t largeObjectThreshold = LargeFileThreshold;
    std::int64_t batchSizeLimit = BatchSizeLimit;
    // Called on the pass's thread as the last thing the pass does: the front
    // end decides there what the outcome means for the launcher (a failed
    // fetch ends it, a self-update closes it). It must not throw.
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

// MD5 of a local file in 64 KiB blocks; false (after a notice box for a file
// that exists but cannot be opened) when no digest could be made.
bool HashFile(const std::u16string& path, Digest& digest);

// What a failed transfer of the update list tells the player: the HTTP status
// ("HTTP 404: ADDRESS") or libcurl's reason ("Couldn't connect to server:
// ADDRESS").
std::string ManifestTransferFailure(CURLcode result, long httpStatus, const std::string& address);
// `address` without a user name or password, for a message.
std::string AddressForDisplay(std::string address);
// Whether a reply is an HTML page (a wrong address answered with a web page).
bool LooksLikeWebPage(std::string_view reply);

// ---------------------------------------------------------------------------
// Owned library handles.

struct CurlEasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using EasyHandle = std::unique_ptr<CURL, CurlEasyDeleter>;

// How a pass ended (for the headless launcher's exit status and for tests).
enum class ListRefusal;

enum class PassOutcome {
    Running,
    FilesCurrent,  // every entry is present and verified, or nothing needed fetching
    Failed,        // a phase failed and reported it; end steps ran
    FetchFailed,   // fetching failed and was reported; no end steps: the launcher is to end
    Stopped,       // an error stopped the pass (buttons stay disabled)
    SelfUpdating,  // the launcher is being replaced; the application is to close
};

class UpdatePass;

// One reply being cut into objects by the sizes the update list gives: each
// entry's `size` is the exact length of its compressed object, so the bytes
// of a batch reply are split while they stream in, and every object goes to
// the unpack pool on its own.
struct ReplyCursor {
    UpdatePass* pass = nullptr;
    std::vector<File>::iterator next{};  // the entry whose bytes arrive now
    std::vector<File>::iterator end{};   // one past the last entry the request named
    std::int64_t left = 0;               // bytes of `next` still to come (negative: to the reply's end)
    std::string head;                    // first bytes of `next`, held until they show a bzip2 stream
    UnpackPool::JobHandle job;           // `next`, once its stream has begun
    bool notBzip2 = false;               // something else stood where a stream should start
    bool overrun = false;                // bytes came after the last entry's object

    void Reset(UpdatePass* owner, std::vector<File>::iterator first, std::vector<File>::iterator last);
    // Every object of the request arrived whole.
    bool Complete() const { return next == end && !job; }
};

// ---------------------------------------------------------------------------

class UpdatePass {
public:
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
    // Refuses the list at the first entry whose path may not be used.
    void RefuseUnsafePaths(const EntrySet& entries);
    bool SelfUpdate(File selfEntry);  // true: the launcher is being replaced; false: it is current
    void CheckFiles(std::vector<File>& files, int quickCheck, double savedTimestamp);
    void DownloadFiles(std::vector<File>& files);
    void CreateFolders(const std::vector<File>& files);
    static void OrderForFetching(std::vector<File>& files, std::int64_t threshold = LargeFileThreshold);

    // libcurl callbacks; `userdata` is the thread (FileWriteCallback feeds its
    // `reply`), or for ReplyWriteCallback a ReplyCursor of its own.
    static size_t HeaderCallback(char* data, size_t size, size_t count, void* userdata);
    static size_t ManifestWriteCallback(char* data, size_t size, size_t count, void* userdata);
    static size_t FileWriteCallback(char* data, size_t size, size_t count, void* userdata);
    static size_t ReplyWriteCallback(char* data, size_t size, size_t count, void* userdata);

    // What the pass shows; the phases report through it.
    PassDisplay& Display() { return display_; }

    // Transfer helpers shared by the phases.
    void ApplyConnectionOptions(CURL* handle) const;  // TLS verification and the stall guard
    void SetupFileTransfer(CURL* handle);             // write data/function + connection options
    void StartFetchSequence(std::vector<File>& list, std::int64_t totalBytes);
    std::int64_t PerformanceCounter() const;
    // Gives up what is still arriving (staged files go); objects received
    // whole are still verified and put in place.
    void CloseOutputFile();
    // After a request: the object it left half received is given up. True
    // when the reply brought every object it should.
    bool EndReply(ReplyCursor& cursor, bool transferred);
    // Acts on the workers' reports: a mismatch is shown (and fails the pass
    // later); the first failed object is kept for ObjectFailureMessage. With
    // `wait`, waits until every object begun has its report. False once an
    // object has failed.
    bool SettleObjects(bool wait);
    // The box of the object that failed, if one did and has one of its own.
    std::optional<Message> ObjectFailureMessage() const;
    // The boxes of a failed fetch: the failed object's own, then `general`,
    // unless the reply was damaged (that box stands alone).
    std::vector<Message> FetchFailureMessages(Message general) const;
    const std::optional<UnpackPool::Report>& ObjectFailure() const { return objectFailure_; }
    std::string EntryPath(const UnpackPool::Report& report) const;  // UTF-8, as the list writes it
    // Throws a Failure when the unpacked sizes of `files` (plus a margin) do
    // not fit on the game folder's file system.
    void EnsureSpaceFor(const std::vector<File>& files);

    // Settings of the pass (copied at construction).
    DownloadSettings settings;

    // Transfer state.
    std::vector<File>::iterator current{};
    platform::Folder gameFolder;        // the working folder, held for the fetch sequence
    std::unique_ptr<UnpackPool> pool;   // unpacks the sequence's objects (after gameFolder: uses it)
    ReplyCursor reply;                  // the reply FileWriteCallback cuts
    int bzStatus = BZ_OK;
    std::int64_t received = 0;
    std::int64_t total = 0;
    std::string url;
    std::string manifestData;
    std::u16string serverReply;
    EasyHandle easyHandle;
    bool hashMismatch = false;  // a fetched file did not match its digest (the pass must fail)


private:
    void RunPass();
    // What a failure does to the pass: shown, then the end steps or not.
    void EndWith(const Failure& failure);
    void RunEndSteps();
    // With a key: the list's signature (fetched after it), then its age and
    // expiry; each throws a Failure that refuses the list. Only a list that
    // passed them all is recorded as accepted (the trust state advances).
    void VerifyManifestSignature();
    void VerifyRelease(const EntrySet& entries, double listPublished, double listExpires);
    std::optional<ListRefusal> FetchAndVerifySignature();
    void WriteStamp(double stamp);
    size_t TakeManifestData(const char* data, size_t k);
    size_t TakeFileData(ReplyCursor& cursor, const char* data, size_t k);
    void BeginObject(ReplyCursor& cursor);
    // Refuses the list at the first entry (the self entry first) that has no
    // size, a size beyond any disk, or the name of one of the launcher's own files.
    void RefuseImpossibleEntries(const EntrySet& entries, const File& selfEntry);
    void RemoveStaleStagedFiles(const EntrySet& entries);
    void ShowSequenceStart(const File& entry);
    void UpdateTransferTexts();
    // The status while objects arrive: the one object's path, or how many
    // replies bring objects at once. `cursor` has begun an object (`path`)
    // or its reply has ended (null).
    void ShowArriving(const ReplyCursor& cursor, const std::u16string* path);

    double* updateStamp_;         // the window's stamp of the newest list fully applied
    TaskbarProgress** taskbar_;   // the window's taskbar entry, once it has one
    PassDisplay display_;
    std::vector<File>* sequence_ = nullptr;  // the list the running fetch sequence walks (set by StartFetchSequence)
    static constexpr std::int64_t CountFrequency = 1'000'000'000;  // PerformanceCounter counts nanoseconds
    std::int64_t sampleCount_ = 0;     // when the speed was last sampled
    std::int64_t sampleReceived_ = 0;  // and what had arrived by then
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<PassOutcome> outcome_{PassOutcome::Running};
    std::int64_t manifestTotal_ = 0;  // the total bar's maximum during the manifest transfer
    bool manifestTooLong_ = false;    // files.xml passed ManifestSizeLimit and was cut off
    std::u16string exeName_;          // file name of the running executable (".new" rule)
    bool sequenceShown_ = false;      // the first bytes of the fetch sequence have been shown
    std::size_t sequenceStart_ = 0;   // index of the sequence's first entry
    std::optional<UnpackPool::Report> objectFailure_;  // the first object that failed
    std::vector<UnpackPool::Report> heldReports_;      // reports behind an object still at work
    std::size_t nextReportTag_ = 0;                    // the entry whose report comes next in list order
    std::map<const ReplyCursor*, std::u16string> arriving_;  // replies that bring objects now: their current path
    int arrivingTag_ = 0;                                  // the status tag that ShowArriving set last
};

// One hashing worker of the check phase.
class CheckWorker {
public:
    CheckWorker(ProgressBarControl* progressBar, std::mutex* mutex, std::int32_t* nextIndex,
                   std::vector<File>* files, int quickCheck, double savedTimestamp);
    ~CheckWorker();  // waits for the worker; drops its queued progress updates
    void WaitFor();

    int quickCheck;
    double savedTimestamp;
    std::vector<File>* files;
    std::int32_t* nextIndex;
    std::mutex* mutex;
    ProgressBarControl* progressBar;
    std::int64_t currentIndex = 0;

private:
    void Execute();
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::thread thread_;
};

}  // namespace vorn
