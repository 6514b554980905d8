// The download phase: folders, order, single fetches of large objects and
// the batch fetch of the others through download.php.
//
// The bytes of every reply are cut into objects by the write callbacks and
// unpacked, verified and put in place by the unpack pool; this phase decides
// what to request, collects the pool's reports and says how it ended.
#include <algorithm>
#include <filesystem>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "engine/pass/update_pass.h"
#include "engine/fetch/batch_protocol.h"
#include "engine/fetch/fetch_sequence.h"
#include "engine/fetch/transfer.h"
#include "engine/pass/player_words.h"
#include "settings/settings.h"
#include "settings/texts.h"
#include "platform/bzip2.h"
#include "platform/codepage.h"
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

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

// Object address of a manifest path: "/" between folders, the UTF-8 form
// percent-encoded, ".bz2" behind.
std::string ObjectAddress(CURL* handle, const std::u16string& base, const std::u16string& path) {
    std::u16string slashed = path;
    std::replace(slashed.begin(), slashed.end(), u'\\', u'/');
    std::string encoded = UrlEscape(handle, WideToUtf8(slashed));
    ReplaceAll(encoded, "%2F", "/");
    return platform::ToSystemCodePage(base) + encoded + ".bz2";
}

// The first line of the batch failure box: the server's text ("Missing NAME"
// shortened to the path), or, when the server said nothing, why the request
// failed.
std::u16string BatchFailureText(const TextList* texts, const std::u16string& serverReply, CURLcode result,
                                const char* curlError) {
    if (const auto missing = MissingObjectPath(serverReply)) return *missing;
    if (!serverReply.empty()) return serverReply;
    if (result == CURLE_OK) return {};
    return FromUtf8(InPlayersWords(texts, result, curlError && *curlError ? curlError : curl_easy_strerror(result)));
}

// A large object on a GET of its own.
struct LargeTransfer {
    EasyHandle handle;
    ReplyCursor cursor;
    std::string url;
};

// Over TLS, where HTTP/2 is negotiated, a new GET waits for the connection
// being made to say whether it multiplexes, instead of opening one of its
// own. Plain HTTP is HTTP/1.1: there it would only queue the GETs.
void WaitToMultiplex(CURL* handle, const std::string& url) {
    if (url.rfind("https:", 0) == 0) curl_easy_setopt(handle, CURLOPT_PIPEWAIT, 1L);
}

// The first line of a failed GET's box: the server's status and the object's
// address, or libcurl's reason in the player's words. Never the server's page.
std::string GetFailureText(const TextList* texts, CURLcode result, long status, const std::string& url) {
    const std::string address = AddressForDisplay(url);
    if (status >= 400) return "HTTP " + std::to_string(status) + ": " + address;
    return InPlayersWords(texts, result, std::string(curl_easy_strerror(result)) + ": " + address);
}

// Plain GETs for the objects that would otherwise go in batches, for an update
// folder without the batch endpoint. Each reply is held until it is whole and
// then handed to the pool in one go: an object never stays open while its
// bytes are on the way, so many GETs can be in flight (multiplexed on one
// HTTP/2 connection where the server offers it) without holding a worker.
class SmallGets {
public:
    SmallGets(FetchSequence& sequence, const DownloadSettings& settings, CURLM* multi)
        : sequence_(sequence), settings_(settings), multi_(multi) {}
    ~SmallGets() { Stop(); }
    SmallGets(const SmallGets&) = delete;
    SmallGets& operator=(const SmallGets&) = delete;

    // From now on the entries [first, end) come by GET.
    void Start(std::vector<File>::iterator first, std::vector<File>::iterator end) {
        started_ = true;
        next_ = first;
        end_ = end;
        // Without multiplexing, a few connections side by side.
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, ParallelConnections);
    }
    bool Started() const { return started_; }
    bool Running() const { return started_ && (next_ != end_ || !running_.empty()); }

    // Requests more objects while the bounds allow. False when a request could not be made.
    bool Fill() {
        while (started_ && next_ != end_ && running_.size() < MostInFlight &&
               (running_.empty() || heldBytes_ + next_->size <= HeldBytesLimit)) {
            Transfer& t = running_.emplace_back();
            t.entry = next_;
            t.handle.reset(curl_easy_init());
            if (!t.handle) {
                failure_ = "curl_easy_init failed";
                running_.pop_back();
                return false;
            }
            t.url = ObjectAddress(t.handle.get(), settings_.address, next_->path);
            t.body.reserve(static_cast<std::size_t>(next_->size));
            heldBytes_ += next_->size;
            CURL* h = t.handle.get();
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Hold);
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
            ApplyConnectionOptions(h, settings_.connection);
            WaitToMultiplex(h, t.url);
            curl_easy_setopt(h, CURLOPT_PRIVATE, &t);
            curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.error);
            curl_easy_setopt(h, CURLOPT_URL, t.url.c_str());
            curl_multi_add_handle(multi_, h);
            ++next_;
        }
        return true;
    }

    // Whether `handle` is one of these GETs.
    bool Owns(CURL* handle) const {
        return std::any_of(running_.begin(), running_.end(), [&](const Transfer& t) { return t.handle.get() == handle; });
    }

    // A GET has ended (and left the multi handle): its object goes to the
    // pool. False when the fetch has failed.
    bool Finish(CURL* done, CURLcode result) {
        Transfer* t = nullptr;
        curl_easy_getinfo(done, CURLINFO_PRIVATE, &t);
        long status = 0;
        curl_easy_getinfo(done, CURLINFO_RESPONSE_CODE, &status);
        // A reply longer than its object was cut at one byte past it: the
        // cursor tells it as damage.
        const bool overran = t->body.size() > static_cast<std::size_t>(t->entry->size);
        bool ok = false;
        if (status >= 400 || (result != CURLE_OK && !overran)) {
            failure_ = GetFailureText(settings_.controls.texts, result, status, t->url);
        } else {
            ReplyCursor cursor;
            sequence_.Aim(cursor, t->entry, t->entry + 1);
            sequence_.Take(cursor, t->body.data(), t->body.size());
            ok = sequence_.EndReply(cursor, true);
            if (!ok && cursor.notBzip2) {
                // Something else in place of the object: its address, never its text.
                failure_ = "The server did not send the object: " + AddressForDisplay(t->url);
                sequence_.ClearServerText();
            } else if (!ok && !sequence_.ObjectFailure()) {
                failure_ = ToUtf8(t->entry->path);  // the reply ended inside it
            }
        }
        heldBytes_ -= t->entry->size;
        running_.remove_if([&](const Transfer& r) { return &r == t; });
        return ok;
    }

    // Stops every GET still running.
    void Stop() {
        for (Transfer& t : running_) curl_multi_remove_handle(multi_, t.handle.get());
        running_.clear();
        heldBytes_ = 0;
    }

    // Why the fetch failed when no object's own box says it.
    const std::optional<std::string>& Failure() const { return failure_; }

private:
    struct Transfer {
        EasyHandle handle;
        std::vector<File>::iterator entry;
        std::string url;
        std::string body;
        char error[CURL_ERROR_SIZE] = {};
    };

    // Keeps the reply's bytes, up to one past the object's size (enough to
    // see that it runs past it).
    static size_t Hold(char* data, size_t size, size_t count, void* userdata) {
        auto* t = static_cast<Transfer*>(userdata);
        const std::size_t n = size * count;
        const std::size_t room = static_cast<std::size_t>(t->entry->size) + 1 - t->body.size();
        t->body.append(data, std::min(n, room));
        return n <= room ? n : 0;
    }

    static constexpr long ParallelConnections = 6;
    static constexpr std::size_t MostInFlight = 64;
    static constexpr std::int64_t HeldBytesLimit = 32 * 1024 * 1024;

    FetchSequence& sequence_;
    const DownloadSettings& settings_;
    CURLM* multi_;
    bool started_ = false;
    std::vector<File>::iterator next_{}, end_{};
    std::list<Transfer> running_;
    std::int64_t heldBytes_ = 0;  // the listed sizes of the replies in flight
    std::optional<std::string> failure_;
};

// The failure of a single fetch: the failed object's own box where it has
// one, else `reason` (the status or connection error and the address).
[[noreturn]] void FailSingleFetch(FetchSequence& sequence, const std::string& reason) {
    sequence.Abandon();
    const std::string named = sequence.ObjectFailure() ? sequence.EntryPath(*sequence.ObjectFailure()) : reason;
    throw Failure(FailureReach::Pass,
                  sequence.FetchFailureMessages(Message{named, DownloadErrorCaption, platform::Icon::Error}));
}

// Statuses that say the batch endpoint is not there (a static host, a CDN):
// the objects come by plain GETs instead.
bool NoBatchEndpoint(long status) { return status == 404 || status == 405 || status == 501; }

// The batch requests through download.php, one after another, from the
// first entry that is not large. Each names the entries up to the one that
// takes the request past the batch size limit.
class BatchRequests {
public:
    enum class Next { Go, Failed, NoEndpoint };

    BatchRequests(FetchSequence& sequence, std::int64_t sizeLimit, std::vector<File>::iterator first)
        : sequence_(sequence),
          files_(sequence.List()),
          sizeLimit_(sizeLimit),
          first_(static_cast<std::size_t>(first - files_.begin())),
          current_(first) {}

    // Whether an entry is left to request (the list ends with its end marker).
    bool HasMore() const { return first_ + 1 < files_.size(); }

    // Prepares the next request on `handle`, which is not in use.
    void Prepare(CURL* handle) {
        last_ = BatchEnd(files_, first_, sizeLimit_) - 1;
        const std::string body = BatchRequestBody(handle, files_, first_, last_ + 1);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, body.c_str());
        sequence_.ClearServerText();
        curlError[0] = '\0';
        const auto begin = files_.begin();
        sequence_.Aim(sequence_.Reply(), begin + static_cast<std::ptrdiff_t>(first_),
                      begin + static_cast<std::ptrdiff_t>(last_) + 1);
        current_ = sequence_.Reply().next;
    }

    // The request has ended with `httpStatus`. Go on with the next request
    // or, once, the rest again from an entry whose place held the server's
    // text instead of its stream; NoEndpoint: the rest (from Rest()) by GET.
    Next Finish(CURLcode ended, long httpStatus) {
        result = ended;
        status = httpStatus;
        ReplyCursor& reply = sequence_.Reply();
        const bool complete = sequence_.EndReply(reply, result == CURLE_OK);
        current_ = reply.next;
        if (complete) {
            first_ = last_ + 1;
            return Next::Go;
        }
        // Whether an earlier object of the reply failed decides what the
        // text in place of a stream means.
        const bool objectsSound = sequence_.SettleObjects(true);
        if (objectsSound && reply.notBzip2 && NoBatchEndpoint(status)) {
            sequence_.ClearServerText();
            return Next::NoEndpoint;
        }
        if (objectsSound && reply.notBzip2 && current_->path != retryPath_) {
            retryPath_ = current_->path;
            first_ = static_cast<std::size_t>(current_ - files_.begin());
            return Next::Go;
        }
        return Next::Failed;
    }

    // The entry whose bytes the last request stopped at.
    const File& Current() const { return *current_; }
    // That entry and those after it, up to the end marker.
    std::vector<File>::iterator Rest() const { return current_; }
    std::vector<File>::iterator End() const { return files_.end() - 1; }

    CURLcode result = CURLE_OK;
    long status = 0;
    char curlError[CURL_ERROR_SIZE] = {};

private:
    FetchSequence& sequence_;
    std::vector<File>& files_;
    const std::int64_t sizeLimit_;
    std::size_t first_;  // the next request's first entry
    std::size_t last_ = 0;
    std::vector<File>::iterator current_;
    std::u16string retryPath_;
};

// The failure of the batch fetch, or of an object that failed after its
// transfer: the object's own box where it has one; else the server's status
// and the endpoint's address, or its text ("Missing" names the path, with the
// letter case hint), or the reason of the request. A web page is never shown.
[[noreturn]] void FailBatchFetch(FetchSequence& sequence, PassDisplay& display, const TextList* texts,
                                 const BatchRequests& batches, const std::string& batchUrl) {
    sequence.Abandon();
    if (!sequence.ObjectFailure() &&
        (batches.status >= 400 || LooksLikeWebPage(ToUtf8(sequence.ServerText())))) {
        const std::string reason = batches.status >= 400
                                       ? "HTTP " + std::to_string(batches.status) + ": " + AddressForDisplay(batchUrl)
                                       : "The server sent a web page, not the objects: " + AddressForDisplay(batchUrl);
        throw Failure(FailureReach::Pass,
                      sequence.FetchFailureMessages(Message{reason, DownloadErrorCaption, platform::Icon::Error}));
    }
    std::u16string firstLine = sequence.ObjectFailure()
                                   ? FromUtf8(sequence.EntryPath(*sequence.ObjectFailure()))
                                   : BatchFailureText(texts, sequence.ServerText(), batches.result, batches.curlError);
    if (firstLine.empty()) firstLine = batches.Current().path;
    throw Failure(FailureReach::Pass,
                  sequence.FetchFailureMessages(Message{ToUtf8(firstLine) + "\n" + ToUtf8(display.Text(text::CaseSensitiveHint)),
                                                        DownloadErrorCaption, platform::Icon::Error}));
}

// Fetches every entry of the sequence: the large objects each alone, with
// as many GETs at once as the pool has workers, each streaming into a worker
// of its own; the others in batches on `batchHandle`, or, without the batch
// endpoint, by plain GETs held whole (SmallGets). The small ones begin as
// soon as every large object has its request and a worker is left for them,
// so that one huge object does not leave the other cores idle while it
// unpacks; from then on at most one object is open beside the large ones.
void FetchObjects(FetchSequence& sequence, PassDisplay& display, const DownloadSettings& settings, CURL* batchHandle) {
    std::vector<File>& files = sequence.List();
    const TextList* texts = settings.controls.texts;
    const std::int64_t threshold = settings.largeObjectThreshold;
    auto next = files.begin();  // the next large object to request
    auto isLarge = [&](std::vector<File>::iterator it) { return it != files.end() && it->size > threshold; };
    auto firstSmall = next;
    while (isLarge(firstSmall)) ++firstSmall;
    BatchRequests batches(sequence, settings.batchSizeLimit, firstSmall);
    const auto smallStart = static_cast<std::size_t>(firstSmall - files.begin());
    MultiHandle multi(curl_multi_init());
    if (!multi) FailSingleFetch(sequence, "curl_multi_init failed");
    // Every GET of the pass shares one HTTP/2 connection where the server offers it.
    curl_multi_setopt(multi.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    SmallGets gets(sequence, settings, multi.get());
    if (!settings.batchEndpoint) gets.Start(firstSmall, files.end() - 1);
    // Why a GET failed (large or small), for the box when no object has one of its own.
    std::optional<std::string> getFailed;
    bool batchFailed = false;
    // A worker's failure is told as its object's fetch: a GET's alone, or the batch's.
    auto objectFailed = [&] {
        if (sequence.ObjectFailure()->tag < smallStart || gets.Started()) getFailed = "";
        else batchFailed = true;
    };
    auto failed = [&] { return getFailed || batchFailed; };


    curl_easy_reset(batchHandle);
    // Its bytes go through the sequence's own cursor.
    curl_easy_setopt(batchHandle, CURLOPT_WRITEFUNCTION, &FetchSequence::WriteCallback);
    curl_easy_setopt(batchHandle, CURLOPT_WRITEDATA, &sequence.Reply());
    ApplyConnectionOptions(batchHandle, settings.connection);
    curl_easy_setopt(batchHandle, CURLOPT_POST, 1L);
    const std::string batchUrl = platform::ToSystemCodePage(settings.address) + std::string(BatchScriptName);
    curl_easy_setopt(batchHandle, CURLOPT_URL, batchUrl.c_str());
    curl_easy_setopt(batchHandle, CURLOPT_ERRORBUFFER, batches.curlError);

    const std::size_t atOnce = sequence.Workers();
    std::list<LargeTransfer> running;
    bool batchRunning = false;

    for (;;) {
        while (!failed() && running.size() < atOnce && isLarge(next)) {
            LargeTransfer& t = running.emplace_back();
            t.handle.reset(curl_easy_init());
            if (!t.handle) {
                getFailed = "curl_easy_init failed";
                running.pop_back();
                break;
            }
            t.url = ObjectAddress(t.handle.get(), settings.address, next->path);
            sequence.Aim(t.cursor, next, next + 1);
            curl_easy_setopt(t.handle.get(), CURLOPT_WRITEFUNCTION, &FetchSequence::WriteCallback);
            curl_easy_setopt(t.handle.get(), CURLOPT_WRITEDATA, &t.cursor);
            ApplyConnectionOptions(t.handle.get(), settings.connection);
            WaitToMultiplex(t.handle.get(), t.url);
            curl_easy_setopt(t.handle.get(), CURLOPT_PRIVATE, &t);
            curl_easy_setopt(t.handle.get(), CURLOPT_URL, t.url.c_str());
            curl_multi_add_handle(multi.get(), t.handle.get());
            ++next;
        }
        // Small objects once a worker is left beside the large ones: one
        // batch request at a time, or GETs each delivered whole.
        const bool smallMayRun = !failed() && !isLarge(next) && running.size() < atOnce;
        if (smallMayRun && gets.Started() && !gets.Fill()) getFailed = gets.Failure().value_or("");
        if (smallMayRun && !gets.Started() && !batchRunning && batches.HasMore()) {
            batches.Prepare(batchHandle);
            curl_multi_add_handle(multi.get(), batchHandle);
            batchRunning = true;
        }
        if ((running.empty() && !batchRunning && !gets.Running()) || failed()) break;

        int active = 0;
        curl_multi_perform(multi.get(), &active);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            const CURLcode result = msg->data.result;
            CURL* done = msg->easy_handle;
            curl_multi_remove_handle(multi.get(), done);
            long status = 0;
            curl_easy_getinfo(done, CURLINFO_RESPONSE_CODE, &status);
            if (done == batchHandle) {
                batchRunning = false;
                const BatchRequests::Next then = batches.Finish(result, status);
                if (then == BatchRequests::Next::NoEndpoint) gets.Start(batches.Rest(), batches.End());
                else if (then == BatchRequests::Next::Failed && !failed()) objectFailed();
                continue;
            }
            if (gets.Owns(done)) {
                if (!gets.Finish(done, result) && !failed()) {
                    if (gets.Failure()) getFailed = *gets.Failure();
                    else objectFailed();
                }
                continue;
            }
            LargeTransfer* t = nullptr;
            curl_easy_getinfo(done, CURLINFO_PRIVATE, &t);
            if (!sequence.EndReply(t->cursor, result == CURLE_OK && status < 400) && !failed()) {
                if (status >= 400 || TransferProblem(result))
                    getFailed = GetFailureText(texts, result, status, t->url);
                else
                    getFailed = ToUtf8(t->cursor.end[-1].path);
            }
            running.remove_if([&](const LargeTransfer& r) { return &r == t; });
        }
        if (!sequence.SettleObjects(false) && !failed()) objectFailed();
        if (failed()) break;
        if (active > 0) curl_multi_poll(multi.get(), nullptr, 0, 200, nullptr);
    }
    // A failure stops the other transfers.
    for (LargeTransfer& t : running) {
        curl_multi_remove_handle(multi.get(), t.handle.get());
        sequence.EndReply(t.cursor, false);
    }
    running.clear();
    gets.Stop();
    if (batchRunning) {
        curl_multi_remove_handle(multi.get(), batchHandle);
        sequence.EndReply(sequence.Reply(), false);
    }
    curl_easy_setopt(batchHandle, CURLOPT_ERRORBUFFER, nullptr);
    if (getFailed) FailSingleFetch(sequence, *getFailed);
    if (!batchFailed) {
        // Every byte is in: what the workers still unpack, check and put in
        // place is a step of its own, not a frozen last file.
        display.SetSpeedText(u"");
        display.ReportStatus(text::Finishing);
    }
    // Every object must be in place before the phase counts as done.
    if (!batchFailed && sequence.SettleObjects(true)) return;
    if (!batchFailed && gets.Started()) FailSingleFetch(sequence, "");
    FailBatchFetch(sequence, display, texts, batches, batchUrl);
}

}  // namespace

namespace {

// Whole decimal megabytes, rounded up for what is needed and down for what is free.
std::string Megabytes(std::int64_t bytes, bool roundUp) {
    constexpr std::int64_t MB = 1000000;
    return std::to_string(bytes / MB + (roundUp && bytes % MB > 0 ? 1 : 0));
}

}  // namespace

void UpdatePass::EnsureSpaceFor(const std::vector<File>& files) {
    std::int64_t needed = 0;
    for (const File& entry : files)
        if (!entry.path.empty() && entry.unpacked > 0) needed = AddSizes(needed, entry.unpacked);
    if (needed == 0) return;
    needed = AddSizes(needed, FreeSpaceReserve);
    const std::int64_t free = platform::Folder::Working().FreeBytes();
    if (free < 0 || needed <= free) return;
    throw Failure(FailureReach::Pass, Message{"Not enough disk space: " + Megabytes(needed, true) + " MB needed, " +
                                                  Megabytes(free, false) + " MB free.",
                                              DownloadErrorCaption, platform::Icon::Error});
}

void UpdatePass::OrderForFetching(std::vector<File>& files, std::int64_t threshold) {
    std::size_t p = 0;
    while (p < files.size() && files[p].size > threshold) ++p;
    for (std::size_t i = p + 1; i < files.size(); ++i) {
        if (files[i].size > threshold) {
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
        if (error != 0) throw RefusedFolder(ToUtf8(folder), std::to_string(error), platform::Icon::None);
    }
}

void UpdatePass::DownloadFiles(std::vector<File>& files) {
    EnsureSpaceFor(files);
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
    display_.ReportStatus(text::DownloadComplete);
}

}  // namespace vorn
