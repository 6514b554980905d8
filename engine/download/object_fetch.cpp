// The download phase's requests: one loop on one multi handle drives the
// GETs of large objects, the batches and the held GETs, as FetchRoutes
// assigns the entries to them, and settles what the workers report.
#include "engine/download/object_fetch.h"

#include <algorithm>
#include <optional>
#include <string>

#include "engine/download/batch_requests.h"
#include "engine/download/fetch_routes.h"
#include "engine/download/object_gets.h"
#include "engine/fetch/fetch_sequence.h"
#include "engine/pass/update_pass.h"
#include "settings/texts.h"

namespace vorn {
namespace {

// The failure of a GET: the failed object's own box where it has one, else
// `reason` (the status or connection error and the address).
[[noreturn]] void FailGetFetch(FetchSequence& sequence, const std::string& reason) {
    sequence.Abandon();
    const std::string named = sequence.ObjectFailure() ? sequence.EntryPath(*sequence.ObjectFailure()) : reason;
    throw Failure(FailureReach::Pass,
                  sequence.FetchFailureMessages(Message{named, DownloadErrorCaption, platform::Icon::Error}));
}

MultiHandle NewMulti(FetchSequence& sequence) {
    MultiHandle multi(curl_multi_init());
    if (!multi) FailGetFetch(sequence, "curl_multi_init failed");
    // Every GET of the pass shares one HTTP/2 connection where the server offers it.
    curl_multi_setopt(multi.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    return multi;
}

class ObjectFetch {
public:
    ObjectFetch(FetchSequence& sequence, PassDisplay& display, const DownloadSettings& settings, CURL* batchHandle)
        : sequence_(sequence),
          display_(display),
          texts_(settings.controls.texts),
          routes_(sequence.List(), settings),
          // The floor is the pass's: each transfer keeps to its share of it.
          streamed_(SharedBy(settings.connection, static_cast<unsigned>(sequence.Workers()) + 1)),
          heldConnection_(
              SharedBy(settings.connection, static_cast<unsigned>(sequence.Workers() + HeldGets::MostInFlight))),
          multi_(NewMulti(sequence)),
          own_(sequence, routes_, streamed_, multi_.get()),
          held_(sequence, routes_, heldConnection_, texts_, multi_.get()),
          batches_(sequence, routes_, settings.batchSizeLimit, streamed_, batchHandle),
          cap_(CapRate(settings.connection) > 0 ? settings.connection.cap.get() : nullptr),
          smallStart_(routes_.IndexOf(routes_.FirstSmall())) {
        for (auto it = sequence.List().begin(); it != routes_.FirstSmall(); ++it) Send({it, 0});
        if (!routes_.BatchesOn()) SmallByGet(routes_.FirstSmall(), 0);
        // An object whose bytes proved bad at the workers is asked for again.
        sequence.SetRefetch([this](std::size_t index) { return TryAgain(routes_.LastRoute(index), Fault::Refused); });
        // Every reply draws on the pass's bandwidth cap together.
        sequence.SetCap(cap_);
    }
    ~ObjectFetch() {
        sequence_.SetRefetch(nullptr);
        sequence_.SetCap(nullptr);
    }
    ObjectFetch(const ObjectFetch&) = delete;
    ObjectFetch& operator=(const ObjectFetch&) = delete;

    // Until every object is in place or the fetch has failed; throws Failure then.
    void Run() {
        for (;;) {
            StartRequests();
            if (AllRequested() && !Failed()) {
                if (Settled()) break;
                continue;
            }
            if (Failed()) break;
            const int active = Receive();
            if (!sequence_.SettleObjects(false) && !Failed()) ObjectFailed();
            if (Failed()) break;
            const std::optional<int> pollMs = WaitTime();
            if (!pollMs) continue;
            if (active > 0) curl_multi_poll(multi_.get(), nullptr, 0, *pollMs, nullptr);
        }
        StopAll();
        if (getFailed_) FailGetFetch(sequence_, *getFailed_);
        if (batchFailed_) batches_.Fail(display_, texts_);
        // Every object is in place, or its mismatch shown.
    }

private:
    // Hands `route` to the request that carries it.
    void Send(const Route& route) {
        switch (routes_.CarrierOf(route)) {
            case Carrier::OwnGet: own_.Add(route); break;
            case Carrier::HeldGet: held_.Add(route); break;
            case Carrier::Batch: break;  // the batches walk the small entries in order
        }
    }

    // An entry that `failed` could not bring, asked for again as FetchRoutes
    // says: the object it gives way to, or the same one from the next address.
    bool TryAgain(const Route& failed, Fault fault) {
        const std::size_t index = routes_.IndexOf(failed.entry);
        const std::int64_t sizeBefore = failed.entry->size;
        const std::optional<FetchRoutes::Retry> again = routes_.Again(failed, fault);
        if (!again) return false;
        sequence_.AskedAgain(index);  // what came stays counted, and the total grows by it
        if (again->otherObject) ObjectChanged(failed.entry, sizeBefore);
        Send(again->route);
        return true;
    }

    // The entry comes as another object now, of another size than `sizeBefore`.
    void ObjectChanged(std::vector<File>::iterator entry, std::int64_t sizeBefore) {
        const std::size_t index = routes_.IndexOf(entry);
        sequence_.AskedAgain(index);
        sequence_.ForgetPart(index);  // kept bytes of one object are no part of another
        sequence_.GrowTotal(entry->size - sizeBefore);
    }

    // What is left of the small objects comes by GET from `address`.
    void SmallByGet(std::vector<File>::iterator from, std::size_t address) {
        routes_.StopBatches();
        for (auto it = from; it != routes_.End(); ++it) {
            sequence_.AskedAgain(routes_.IndexOf(it));  // what a failed batch brought of it
            Send({it, address});
        }
    }

    // A worker's failure is told as its object's fetch: a GET's alone, or
    // the batch's; so is a batch that failed without any object's fault.
    void ObjectFailed() {
        const auto& failure = sequence_.ObjectFailure();
        if ((failure && failure->tag < smallStart_) || !routes_.BatchesOn()) getFailed_ = "";
        else batchFailed_ = true;
    }
    bool Failed() const { return getFailed_ || batchFailed_; }

    void StartRequests() {
        const std::size_t atOnce = sequence_.Workers();
        // A large object asked again waits while small ones run until it
        // leaves a worker for them.
        const std::size_t largeAtOnce = atOnce - (batches_.Running() || held_.Running() ? 1 : 0);
        if (!Failed() && !own_.Fill(largeAtOnce)) getFailed_ = "curl_easy_init failed";
        if (!own_.Queued()) smallBegun_ = true;
        // Small objects once a worker is left beside the large ones: one
        // batch request at a time, or GETs each delivered whole (the two
        // take turns, so that one object at most is open beside the large).
        const bool smallMayRun = !Failed() && smallBegun_ && own_.Running() < atOnce;
        if (smallMayRun && !batches_.Running() && !held_.Fill()) getFailed_ = held_.Failure().value_or("");
        if (smallMayRun && routes_.BatchesOn() && !batches_.Running() && !held_.Running() && batches_.HasMore())
            batches_.Start(multi_.get());
    }

    bool AllRequested() const {
        return own_.Running() == 0 && !batches_.Running() && !held_.Running() && !own_.Queued() &&
               !(routes_.BatchesOn() && batches_.HasMore());
    }

    // Every byte is in: true once the workers have put every object in place.
    bool Settled() {
        // What the workers still unpack, check and put in place is a step
        // of its own, not a frozen last file.
        if (!finishing_) {
            finishing_ = true;
            display_.SetSpeedText(u"");
            display_.ReportStatus(text::Finishing);
        }
        // Objects still at work may yet prove bad and be asked of a mirror:
        // the fetch ends once none is.
        if (!sequence_.SettleObjects(true)) ObjectFailed();
        else if (!own_.Queued() && !held_.Running()) return true;
        return false;
    }

    // Moves the transfers on and acts on those that ended. Returns how many still run.
    int Receive() {
        int active = 0;
        curl_multi_perform(multi_.get(), &active);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            const CURLcode result = msg->data.result;
            CURL* done = msg->easy_handle;
            curl_multi_remove_handle(multi_.get(), done);
            long status = 0;
            curl_easy_getinfo(done, CURLINFO_RESPONSE_CODE, &status);
            if (batches_.Owns(done)) BatchEnded(result, status);
            else if (held_.Owns(done)) HeldGetEnded(done, result, status);
            else OwnGetEnded(done, result, status);
        }
        return active;
    }

    void BatchEnded(CURLcode result, long status) {
        const BatchRequests::Next then = batches_.Finish(result, status);
        if (then == BatchRequests::Next::NoEndpoint) {
            SmallByGet(batches_.Rest(), 0);
        } else if (then == BatchRequests::Next::NotServed) {
            const std::int64_t sizeBefore = batches_.Rest()->size;
            if (routes_.GiveWayInBatch(batches_.Rest())) ObjectChanged(batches_.Rest(), sizeBefore);
            else ObjectFailed();
        } else if (then == BatchRequests::Next::Failed && !Failed()) {
            // Not an object's own fault: the rest may come from a mirror.
            if (!sequence_.ObjectFailure() && routes_.AddressCount() > 1) {
                sequence_.ClearServerText();
                SmallByGet(batches_.Rest(), 1);
            } else {
                ObjectFailed();
            }
        }
    }

    void HeldGetEnded(CURL* done, CURLcode result, long status) {
        if (held_.Finish(done, result, status, elsewhere_) || Failed()) return;
        if (held_.Failure()) getFailed_ = *held_.Failure();
        else ObjectFailed();
    }

    void OwnGetEnded(CURL* done, CURLcode result, long status) {
        const bool mayAskElsewhere = !Failed() && !sequence_.ObjectFailure();
        const auto failure = own_.Finish(done, result, status, mayAskElsewhere, elsewhere_, texts_);
        if (failure && !Failed()) getFailed_ = *failure;
    }

    // How long the loop may wait for the transfers (ms); nothing when it
    // goes round at once (the cap let paused transfers go on).
    std::optional<int> WaitTime() {
        int pollMs = 200;
        if (sequence_.TakePaused()) capPaused_ = true;
        if (!capPaused_) return pollMs;
        const auto wait = cap_->Wait();
        if (wait.count() == 0) {
            capPaused_ = false;
            own_.Resume();
            held_.Resume();
            batches_.Resume();
            return std::nullopt;
        }
        return static_cast<int>(std::min<std::int64_t>(pollMs, wait.count() / 1000000 + 1));
    }

    // A failure stops the other transfers.
    void StopAll() {
        own_.Stop();
        held_.Stop();
        batches_.Stop(multi_.get());
        sequence_.SetRefetch(nullptr);  // a failed fetch asks no mirror any more
    }

    FetchSequence& sequence_;
    PassDisplay& display_;
    const TextList* const texts_;
    FetchRoutes routes_;
    // How the large GETs and the batches (up to a worker's count and one at
    // once), and the held GETs (more), connect.
    const ConnectionSettings streamed_, heldConnection_;
    MultiHandle multi_;
    OwnGets own_;
    HeldGets held_;
    BatchRequests batches_;
    BandwidthCap* const cap_;
    const std::size_t smallStart_;
    const AskElsewhere elsewhere_ = [this](const Route& failed, Fault fault) { return TryAgain(failed, fault); };
    // Why a GET failed (large or small), for the box when no object has one of its own.
    std::optional<std::string> getFailed_;
    bool batchFailed_ = false;
    bool smallBegun_ = false;  // every large object of the list has had its request
    bool finishing_ = false;   // every byte is in; the workers finish
    bool capPaused_ = false;   // a transfer waits for the cap
};

}  // namespace

void FetchObjects(FetchSequence& sequence, PassDisplay& display, const DownloadSettings& settings, CURL* batchHandle) {
    ObjectFetch(sequence, display, settings, batchHandle).Run();
}

}  // namespace vorn
