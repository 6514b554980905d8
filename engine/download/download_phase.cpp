// The download phase: folders, order, single fetches of large objects and
// the batch fetch of the others through download.php.
//
// The bytes of every reply are cut into objects by the write callbacks and
// unpacked, verified and put in place by the unpack pool; this phase decides
// what to request, collects the pool's reports and says how it ended.
#include <algorithm>
#include <deque>
#include <functional>
#include <filesystem>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/pass/update_pass.h"
#include "engine/fetch/batch_protocol.h"
#include "engine/fetch/fetch_sequence.h"
#include "engine/fetch/resume.h"
#include "engine/fetch/transfer.h"
#include "engine/display/player_words.h"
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

// Whether a server's text is a page (or any other markup) rather than the
// batch script's own words: such text is never shown.
bool LooksLikeMarkup(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    return LooksLikeWebPage(text) || (first != std::string_view::npos && text[first] == '<');
}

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

// Whether a GET that failed this way may succeed on another address: the
// server was not reached, broke off, had no such object or failed itself.
bool AnotherAddressMayServe(CURLcode result, long status) {
    if (status == 404 || status >= 500) return true;
    return status < 400 && TransferProblem(result).has_value();
}

// An object to request, and the address (an index into the pass's
// addresses: the update address, then the mirrors) to request it from.
struct Pending {
    std::vector<File>::iterator entry;
    std::size_t address = 0;
};

// A large object on a GET of its own, which goes on from what a cut one kept.
struct LargeTransfer {
    EasyHandle handle;
    ReplyCursor cursor;
    Pending pending;
    std::string url;
    std::optional<ResumableGet> get;
};

// Plain GETs for the objects that would otherwise go in batches: for an
// update folder without the batch endpoint, and for objects tried again on
// a mirror. Each reply is held until it is whole and then handed to the pool
// in one go: an object never stays open while its bytes are on the way, so
// many GETs can be in flight (multiplexed on one HTTP/2 connection where the
// server offers it) without holding a worker.
class SmallGets {
public:
    SmallGets(FetchSequence& sequence, const DownloadSettings& settings, const std::vector<std::u16string>& addresses,
              CURLM* multi)
        : sequence_(sequence), settings_(settings), addresses_(addresses), multi_(multi) {}
    ~SmallGets() { Stop(); }
    SmallGets(const SmallGets&) = delete;
    SmallGets& operator=(const SmallGets&) = delete;

    // Requests `pending` when the bounds allow.
    void Add(Pending pending) {
        if (!used_) {
            used_ = true;
            // Without multiplexing, a few connections side by side.
            curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, ParallelConnections);
        }
        queue_.push_back(pending);
    }
    bool Running() const { return !queue_.empty() || !running_.empty(); }

    // Requests more objects while the bounds allow. False when a request could not be made.
    bool Fill() {
        while (!queue_.empty() && running_.size() < MostInFlight &&
               (running_.empty() || heldBytes_ + queue_.front().entry->size <= HeldBytesLimit)) {
            Transfer& t = running_.emplace_back();
            t.sequence = &sequence_;
            t.pending = queue_.front();
            t.handle.reset(curl_easy_init());
            if (!t.handle) {
                failure_ = "curl_easy_init failed";
                running_.pop_back();
                return false;
            }
            queue_.pop_front();
            const File& entry = *t.pending.entry;
            t.url = ObjectAddress(t.handle.get(), addresses_[t.pending.address], entry.path);
            t.body.reserve(static_cast<std::size_t>(entry.size));
            heldBytes_ += entry.size;
            CURL* h = t.handle.get();
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Hold);
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
            ApplyConnectionOptions(h, settings_.connection);
            WaitToMultiplex(h, t.url);
            curl_easy_setopt(h, CURLOPT_PRIVATE, &t);
            curl_easy_setopt(h, CURLOPT_URL, t.url.c_str());
            curl_multi_add_handle(multi_, h);
        }
        return true;
    }

    // Whether `handle` is one of these GETs.
    bool Owns(CURL* handle) const {
        return std::any_of(running_.begin(), running_.end(), [&](const Transfer& t) { return t.handle.get() == handle; });
    }

    // A GET has ended (and left the multi handle): its object goes to the
    // pool, or, when this address failed it, to `retry`, which says whether
    // another address takes it. False when the fetch has failed.
    bool Finish(CURL* done, CURLcode result, long status, const std::function<bool(const Pending&)>& retry) {
        Transfer* t = nullptr;
        curl_easy_getinfo(done, CURLINFO_PRIVATE, &t);
        const Transfer held = std::move(*t);
        heldBytes_ -= held.pending.entry->size;
        running_.remove_if([&](const Transfer& r) { return &r == t; });
        const File& entry = *held.pending.entry;
        // A reply longer than its object was cut at one byte past it.
        const bool overran = held.body.size() > static_cast<std::size_t>(entry.size);
        if (status >= 400 || (result != CURLE_OK && !overran)) {
            if (AnotherAddressMayServe(result, status) && retry(held.pending)) return true;
            failure_ = GetFailureText(settings_.controls.texts, result, status, held.url);
            return false;
        }
        if ((overran || !StartsBzip2(held.body)) && retry(held.pending)) return true;
        ReplyCursor cursor;
        sequence_.Aim(cursor, held.pending.entry, held.pending.entry + 1);
        sequence_.Take(cursor, held.body.data(), held.body.size());
        if (sequence_.EndReply(cursor, true)) return true;
        if (cursor.notBzip2) {
            // Something else in place of the object: its address, never its text.
            failure_ = "The server did not send the object: " + AddressForDisplay(held.url);
            sequence_.ClearServerText();
        } else if (!sequence_.ObjectFailure()) {
            failure_ = ToUtf8(entry.path);  // the reply ended inside it
        }
        return false;
    }

    // Resumes the GETs that the cap paused.
    void Resume() {
        for (Transfer& t : running_) curl_easy_pause(t.handle.get(), CURLPAUSE_CONT);
    }

    // Stops every GET still running.
    void Stop() {
        for (Transfer& t : running_) curl_multi_remove_handle(multi_, t.handle.get());
        running_.clear();
        queue_.clear();
        heldBytes_ = 0;
    }

    // Why the fetch failed when no object's own box says it.
    const std::optional<std::string>& Failure() const { return failure_; }

private:
    struct Transfer {
        FetchSequence* sequence = nullptr;
        EasyHandle handle;
        Pending pending;
        std::string url;
        std::string body;
    };

    static bool StartsBzip2(const std::string& body) { return body.rfind("BZh", 0) == 0; }

    // Keeps the reply's bytes, up to one past the object's size (enough to
    // see that it runs past it).
    static size_t Hold(char* data, size_t size, size_t count, void* userdata) {
        auto* t = static_cast<Transfer*>(userdata);
        const std::size_t n = size * count;
        if (t->sequence->Throttled(n)) return CURL_WRITEFUNC_PAUSE;
        const std::size_t room = static_cast<std::size_t>(t->pending.entry->size) + 1 - t->body.size();
        t->body.append(data, std::min(n, room));
        return n <= room ? n : 0;
    }

    static constexpr long ParallelConnections = 6;
    static constexpr std::size_t MostInFlight = 64;
    static constexpr std::int64_t HeldBytesLimit = 32 * 1024 * 1024;

    FetchSequence& sequence_;
    const DownloadSettings& settings_;
    const std::vector<std::u16string>& addresses_;
    CURLM* multi_;
    bool used_ = false;
    std::deque<Pending> queue_;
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
        // The status comes before any object: nothing of this batch arrived.
        if (objectsSound && NoBatchEndpoint(status)) {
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
        (batches.status >= 400 || LooksLikeMarkup(ToUtf8(sequence.ServerText())))) {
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
//
// Everything is asked of the update address first. An object that fails
// there (not reached, 404, a server error, bad bytes) is asked of the next
// mirror by GET; a batch that fails hands its rest to the next mirror too.
void FetchObjects(FetchSequence& sequence, PassDisplay& display, const DownloadSettings& settings, CURL* batchHandle) {
    std::vector<File>& files = sequence.List();
    const TextList* texts = settings.controls.texts;
    const std::int64_t threshold = settings.largeObjectThreshold;
    std::vector<std::u16string> addresses{settings.address};
    addresses.insert(addresses.end(), settings.mirrors.begin(), settings.mirrors.end());
    const auto end = files.end() - 1;  // the end marker
    auto isLarge = [&](std::vector<File>::iterator it) { return it != end && it->size > threshold; };
    std::deque<Pending> large;  // large objects to request
    auto firstSmall = files.begin();
    for (; isLarge(firstSmall); ++firstSmall) large.push_back({firstSmall, 0});
    BatchRequests batches(sequence, settings.batchSizeLimit, firstSmall);
    const auto smallStart = static_cast<std::size_t>(firstSmall - files.begin());

    MultiHandle multi(curl_multi_init());
    if (!multi) FailSingleFetch(sequence, "curl_multi_init failed");
    // Every GET of the pass shares one HTTP/2 connection where the server offers it.
    curl_multi_setopt(multi.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    SmallGets gets(sequence, settings, addresses, multi.get());
    // Off: what is left of the small objects comes by GET.
    bool batchesOn = settings.batchEndpoint;
    auto smallByGet = [&](std::vector<File>::iterator from, std::size_t address) {
        batchesOn = false;
        for (auto it = from; it != end; ++it) {
            sequence.Uncount(static_cast<std::size_t>(it - files.begin()));  // what a failed batch brought of it
            gets.Add({it, address});
        }
    };
    if (!batchesOn) smallByGet(firstSmall, 0);

    // The address each entry was last asked of; an object that fails there
    // goes to the next one, while there is one.
    std::vector<std::size_t> askedOf(files.size(), 0);
    auto retry = [&](const Pending& failed) {
        const auto index = static_cast<std::size_t>(failed.entry - files.begin());
        if (failed.address + 1 >= addresses.size()) return false;
        sequence.Uncount(index);  // its bytes count once, as they come again
        askedOf[index] = failed.address + 1;
        const Pending again{failed.entry, failed.address + 1};
        if (isLarge(failed.entry)) large.push_back(again);
        else gets.Add(again);
        return true;
    };
    sequence.SetRefetch([&](std::size_t index) { return retry({files.begin() + static_cast<std::ptrdiff_t>(index), askedOf[index]}); });
    // Every reply draws on the pass's bandwidth cap together.
    BandwidthCap* const cap = CapRate(settings.connection) > 0 ? settings.connection.cap.get() : nullptr;
    sequence.SetCap(cap);
    struct Forget {
        FetchSequence& sequence;
        ~Forget() {
            sequence.SetRefetch(nullptr);
            sequence.SetCap(nullptr);
        }
    } forget{sequence};
    bool capPaused = false;  // a transfer waits for the cap

    // Why a GET failed (large or small), for the box when no object has one of its own.
    std::optional<std::string> getFailed;
    bool batchFailed = false;
    // A worker's failure is told as its object's fetch: a GET's alone, or the batch's.
    auto objectFailed = [&] {
        if (sequence.ObjectFailure()->tag < smallStart || !batchesOn) getFailed = "";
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
    bool smallBegun = false;  // every large object of the list has had its request
    bool finishing = false;   // every byte is in; the workers finish

    for (;;) {
        // A large object asked again waits while small ones run until it
        // leaves a worker for them.
        const std::size_t largeAtOnce = atOnce - (batchRunning || gets.Running() ? 1 : 0);
        while (!failed() && running.size() < largeAtOnce && !large.empty()) {
            LargeTransfer& t = running.emplace_back();
            t.pending = large.front();
            t.handle.reset(curl_easy_init());
            if (!t.handle) {
                getFailed = "curl_easy_init failed";
                running.pop_back();
                break;
            }
            large.pop_front();
            const auto entry = t.pending.entry;
            t.url = ObjectAddress(t.handle.get(), addresses[t.pending.address], entry->path);
            sequence.Aim(t.cursor, entry, entry + 1);
            ApplyConnectionOptions(t.handle.get(), settings.connection);
            WaitToMultiplex(t.handle.get(), t.url);
            curl_easy_setopt(t.handle.get(), CURLOPT_PRIVATE, &t);
            curl_easy_setopt(t.handle.get(), CURLOPT_URL, t.url.c_str());
            t.get.emplace(sequence, t.cursor, static_cast<std::size_t>(entry - files.begin()));
            t.get->Prepare(t.handle.get());
            curl_multi_add_handle(multi.get(), t.handle.get());
        }
        if (large.empty()) smallBegun = true;
        // Small objects once a worker is left beside the large ones: one
        // batch request at a time, or GETs each delivered whole (the two
        // take turns, so that one object at most is open beside the large).
        const bool smallMayRun = !failed() && smallBegun && running.size() < atOnce;
        if (smallMayRun && !batchRunning && !gets.Fill()) getFailed = gets.Failure().value_or("");
        if (smallMayRun && batchesOn && !batchRunning && !gets.Running() && batches.HasMore()) {
            batches.Prepare(batchHandle);
            curl_multi_add_handle(multi.get(), batchHandle);
            batchRunning = true;
        }
        const bool idle = running.empty() && !batchRunning && !gets.Running() && large.empty() &&
                          !(batchesOn && batches.HasMore());
        if (idle && !failed()) {
            // Every byte is in: what the workers still unpack, check and put
            // in place is a step of its own, not a frozen last file.
            if (!finishing) {
                finishing = true;
                display.SetSpeedText(u"");
                display.ReportStatus(text::Finishing);
            }
            // Objects still at work may yet prove bad and be asked of a
            // mirror: the fetch ends once none is.
            if (!sequence.SettleObjects(true)) objectFailed();
            else if (large.empty() && !gets.Running()) break;
            continue;
        }
        if (failed()) break;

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
                if (then == BatchRequests::Next::NoEndpoint) {
                    smallByGet(batches.Rest(), 0);
                } else if (then == BatchRequests::Next::Failed && !failed()) {
                    // Not an object's own fault: the rest may come from a mirror.
                    if (!sequence.ObjectFailure() && addresses.size() > 1) {
                        sequence.ClearServerText();
                        smallByGet(batches.Rest(), 1);
                    } else {
                        objectFailed();
                    }
                }
                continue;
            }
            if (gets.Owns(done)) {
                if (!gets.Finish(done, result, status, retry) && !failed()) {
                    if (gets.Failure()) getFailed = *gets.Failure();
                    else objectFailed();
                }
                continue;
            }
            LargeTransfer* t = nullptr;
            curl_easy_getinfo(done, CURLINFO_PRIVATE, &t);
            if (t->get->EndedWantsWhole()) {
                // The kept bytes did not fit the server's answer and are gone: the whole object, once.
                sequence.Uncount(static_cast<std::size_t>(t->pending.entry - files.begin()));
                sequence.Aim(t->cursor, t->pending.entry, t->pending.entry + 1);
                t->get->Prepare(done);
                curl_multi_add_handle(multi.get(), done);
                continue;
            }
            // This address sent something else than the object, or failed it.
            const bool badBytes = status < 400 && (t->cursor.notBzip2 || t->cursor.overrun);
            const bool addressFailed = (result != CURLE_OK || status >= 400) && AnotherAddressMayServe(result, status);
            if (!failed() && !sequence.ObjectFailure() && (badBytes || addressFailed) && retry(t->pending)) {
                // Asked again elsewhere: nothing of this reply counts.
                t->cursor.overrun = false;
                sequence.EndReply(t->cursor, false);
                sequence.ClearServerText();
            } else if (!sequence.EndReply(t->cursor, result == CURLE_OK && status < 400) && !failed()) {
                if (status >= 400 || TransferProblem(result))
                    getFailed = GetFailureText(texts, result, status, t->url);
                else
                    getFailed = ToUtf8(t->cursor.end[-1].path);
            }
            running.remove_if([&](const LargeTransfer& r) { return &r == t; });
        }
        if (!sequence.SettleObjects(false) && !failed()) objectFailed();
        if (failed()) break;
        int pollMs = 200;
        if (sequence.TakePaused()) capPaused = true;
        if (capPaused) {
            const auto wait = cap->Wait();
            if (wait.count() == 0) {
                capPaused = false;
                for (LargeTransfer& t : running) curl_easy_pause(t.handle.get(), CURLPAUSE_CONT);
                gets.Resume();
                if (batchRunning) curl_easy_pause(batchHandle, CURLPAUSE_CONT);
                continue;
            }
            pollMs = static_cast<int>(std::min<std::int64_t>(pollMs, wait.count() / 1000000 + 1));
        }
        if (active > 0) curl_multi_poll(multi.get(), nullptr, 0, pollMs, nullptr);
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
    sequence.SetRefetch(nullptr);  // a failed fetch asks no mirror any more
    if (getFailed) FailSingleFetch(sequence, *getFailed);
    if (!batchFailed) return;  // every object is in place, or its mismatch shown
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
