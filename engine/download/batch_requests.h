#pragma once
// The batch requests through download.php, one after another, from the
// first entry that is not large. Each names the entries up to the one that
// takes the request past the batch size limit; the reply streams through
// the sequence's own cursor.
#include <cstdint>
#include <curl/curl.h>
#include <string>
#include <vector>

#include "engine/download/fetch_routes.h"
#include "engine/fetch/fetch_sequence.h"
#include "engine/fetch/transfer.h"

namespace vorn {

class BatchRequests {
public:
    enum class Next { Go, Failed, NoEndpoint, NotServed };

    // Sets `handle` up for the batches of `routes`; it is theirs until the
    // object is gone.
    BatchRequests(FetchSequence& sequence, const FetchRoutes& routes, std::int64_t sizeLimit,
                  const ConnectionSettings& connection, CURL* handle);
    ~BatchRequests();
    BatchRequests(const BatchRequests&) = delete;
    BatchRequests& operator=(const BatchRequests&) = delete;

    // Whether an entry is left to request (the list ends with its end marker).
    bool HasMore() const { return first_ + 1 < files_.size(); }
    bool Running() const { return running_; }
    bool Owns(CURL* handle) const { return handle == handle_; }

    // Sends the next request on `multi`.
    void Start(CURLM* multi);
    // The request has ended (and left the multi handle) with `httpStatus`.
    // Go on with the next request or, once, the rest again from an entry
    // whose place held the server's text instead of its stream;
    // NoEndpoint: the rest (from Rest()) by GET; NotServed: the endpoint
    // sent no zstd object for Rest() (and no web page either): the next
    // request goes on from it, as the object it gives way to.
    Next Finish(CURLcode ended, long httpStatus);
    // Resumes the request that the cap paused.
    void Resume();
    // Stops the request still running; what it brought is given up.
    void Stop(CURLM* multi);

    // That entry the last request stopped at and those after it, up to the end marker.
    std::vector<File>::iterator Rest() const { return current_; }

    // The failure of the batch fetch, or of an object that failed after its
    // transfer: the object's own box where it has one; else the server's
    // status and the endpoint's address, or its text ("Missing" names the
    // path, with the letter case hint), or the reason of the request. A web
    // page is never shown.
    [[noreturn]] void Fail(const PassDisplay& display, const TextList* texts);

private:
    FetchSequence& sequence_;
    std::vector<File>& files_;
    const FetchRoutes& routes_;
    const std::int64_t sizeLimit_;
    CURL* const handle_;
    bool running_ = false;
    std::size_t first_;  // the next request's first entry
    std::size_t last_ = 0;
    std::vector<File>::iterator current_;
    std::u16string retryPath_;
    CURLcode result_ = CURLE_OK;
    long status_ = 0;
    char curlError_[CURL_ERROR_SIZE] = {};
};

}  // namespace vorn
