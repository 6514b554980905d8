#pragma once
// The GETs of objects, as FetchRoutes assigns them, all on one multi handle:
// OwnGets for the large objects (each streams into a worker of its own and
// goes on from what a cut one kept), HeldGets for the small objects that do
// not travel in batches (each reply held until it is whole).
#include <cstddef>
#include <cstdint>
#include <curl/curl.h>
#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <string>

#include "engine/download/fetch_routes.h"
#include "engine/fetch/fetch_sequence.h"
#include "engine/fetch/resume.h"
#include "engine/fetch/transfer.h"
#include "settings/texts.h"

namespace vorn {

// Asks for what a route could not bring (for the fault given) again, as
// another object or from another address; false when none is left.
using AskElsewhere = std::function<bool(const Route&, Fault)>;

// The first line of a failed GET's box: the server's status and the object's
// address (after the player's words where the status is no error, but no
// object either), or libcurl's reason in the player's words. Never the
// server's page. `rangeAsked`: the GET asked for the object's rest only.
std::string GetFailureText(const TextList* texts, CURLcode result, long status, const std::string& url,
                           bool rangeAsked = false);

// A reply that ended before the object `path` it was bringing was whole, in
// the player's words, with the address it came from.
std::string CutReplyText(const TextList* texts, const std::u16string& path, const std::string& url);

// Whether a GET that failed this way may succeed on another address: the
// server was not reached, broke off, had no such object, failed itself or
// answered with something else than the object.
bool AnotherAddressMayServe(CURLcode result, long status, bool rangeAsked = false);

// Over TLS, where HTTP/2 is negotiated, a new GET waits for the connection
// being made to say whether it multiplexes, instead of opening one of its
// own. Plain HTTP is HTTP/1.1: there it would only queue the GETs.
void WaitToMultiplex(CURL* handle, const std::string& url);

// Large objects, each on a GET of its own that streams into a worker and goes
// on from the bytes a cut transfer kept.
class OwnGets {
public:
    OwnGets(FetchSequence& sequence, const FetchRoutes& routes, const ConnectionSettings& connection, CURLM* multi)
        : sequence_(sequence), routes_(routes), connection_(connection), multi_(multi) {}
    ~OwnGets() { Stop(); }
    OwnGets(const OwnGets&) = delete;
    OwnGets& operator=(const OwnGets&) = delete;

    void Add(const Route& route) { queue_.push_back(route); }
    bool Queued() const { return !queue_.empty(); }
    std::size_t Running() const { return running_.size(); }
    bool Owns(CURL* handle) const;

    // Starts queued GETs while fewer than `atOnce` run. False when a request could not be made.
    bool Fill(std::size_t atOnce);
    // A GET has ended (and left the multi handle): made again whole when the
    // kept bytes did not fit the answer; handed to `elsewhere` (when
    // `mayAskElsewhere`) when this address sent something else or failed it.
    // Returns why the fetch failed, when it did and no object says so.
    std::optional<std::string> Finish(CURL* done, CURLcode result, long status, bool mayAskElsewhere,
                                      const AskElsewhere& elsewhere, const TextList* texts);
    // Resumes the GETs that the cap paused.
    void Resume();
    // Stops every GET still running; what they brought is given up.
    void Stop();

private:
    struct Transfer {
        EasyHandle handle;
        ReplyCursor cursor;
        Route route;
        ObjectForm form = ObjectForm::Bzip2;  // the object it brings
        std::string url;
        std::optional<ResumableGet> get;
    };

    FetchSequence& sequence_;
    const FetchRoutes& routes_;
    const ConnectionSettings& connection_;
    CURLM* multi_;
    std::deque<Route> queue_;
    std::list<Transfer> running_;
};

// Plain GETs for the objects that would otherwise go in batches: for an
// update folder without the batch endpoint, and for objects tried again on
// a mirror. Each reply is held until it is whole and then handed to the pool
// in one go: an object never stays open while its bytes are on the way, so
// many GETs can be in flight (multiplexed on one HTTP/2 connection where the
// server offers it) without holding a worker.
class HeldGets {
public:
    HeldGets(FetchSequence& sequence, const FetchRoutes& routes, const ConnectionSettings& connection,
             const TextList* texts, CURLM* multi)
        : sequence_(sequence), routes_(routes), connection_(connection), texts_(texts), multi_(multi) {}
    ~HeldGets() { Stop(); }
    HeldGets(const HeldGets&) = delete;
    HeldGets& operator=(const HeldGets&) = delete;

    // Requests `route` when the bounds allow.
    void Add(const Route& route);
    bool Running() const { return !queue_.empty() || !running_.empty(); }

    // Requests more objects while the bounds allow. False when a request could not be made.
    bool Fill();

    // Whether `handle` is one of these GETs.
    bool Owns(CURL* handle) const;

    // A GET has ended (and left the multi handle): its object goes to the
    // pool, or, when this address failed it, to `elsewhere`, which says
    // whether another address takes it. False when the fetch has failed.
    bool Finish(CURL* done, CURLcode result, long status, const AskElsewhere& elsewhere);

    // Resumes the GETs that the cap paused.
    void Resume();
    // Stops every GET still running.
    void Stop();

    // The most GETs in flight at once.
    static constexpr std::size_t MostInFlight = 64;

    // Why the fetch failed when no object's own box says it.
    const std::optional<std::string>& Failure() const { return failure_; }

private:
    struct Transfer {
        FetchSequence* sequence = nullptr;
        EasyHandle handle;
        Route route;
        std::string url;
        std::string body;
        std::int64_t shown = 0;  // bytes of `body` the figures show (at most the object's size)
    };

    // Keeps the reply's bytes, up to one past the object's size (enough to
    // see that it runs past it).
    static size_t Hold(char* data, size_t size, size_t count, void* userdata);

    static constexpr long ParallelConnections = 6;
    static constexpr std::int64_t HeldBytesLimit = 32 * 1024 * 1024;

    FetchSequence& sequence_;
    const FetchRoutes& routes_;
    const ConnectionSettings& connection_;
    const TextList* texts_;
    CURLM* multi_;
    bool used_ = false;
    std::deque<Route> queue_;
    std::list<Transfer> running_;
    std::int64_t heldBytes_ = 0;  // the listed sizes of the replies in flight
    std::optional<std::string> failure_;
};

}  // namespace vorn
