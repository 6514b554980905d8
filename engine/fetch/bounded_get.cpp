/*
 * Runs one blocking GET on the calling thread and folds its outcome into a single result. While
 * curl_easy_perform runs, Receive gathers the body and enforces the size bound, and Progress looks
 * at the cancel flag; both reach their state through the Receiver on BoundedGet's stack.
 * Afterwards the Receiver's flag, curl's code and the HTTP status are judged in that order.
 */
#include "engine/fetch/bounded_get.h"

#include <curl/curl.h>

namespace vorn {
namespace {

struct Receiver {
    std::string* body;
    std::size_t maxBytes;
    const std::atomic<bool>* cancel;
    // Tells a stop at the size bound from other write errors, since curl reports the same code for
    // both.
    bool tooLarge = false;
};

size_t Receive(char* data, size_t size, size_t count, void* user) {
    auto* receiver = static_cast<Receiver*>(user);
    const size_t bytes = size * count;
    // Counts bytes after curl has unpacked them, so a small compressed reply that grows past the
    // bound is stopped here even though its declared length passed. A body of exactly maxBytes is
    // accepted.
    if (receiver->body->size() + bytes > receiver->maxBytes) {
        receiver->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    receiver->body->append(data, bytes);
    return bytes;
}

// A nonzero return makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK. Curl also calls
// this while no data moves, so a stalled transfer can still be cancelled.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* receiver = static_cast<const Receiver*>(user);
    return receiver->cancel && receiver->cancel->load() ? 1 : 0;
}

}  // namespace

BoundedGetResult BoundedGet(const std::string& url, const BoundedGetLimits& limits,
                            const ConnectionSettings& connection, const std::atomic<bool>* cancel) {
    BoundedGetResult result;
    EasyHandle handle(curl_easy_init());
    if (!handle) {
        result.error = "libcurl could not start a transfer";
        return result;
    }
    CURL* h = handle.get();
    Receiver receiver{&result.body, limits.maxBytes, cancel};
    char errorText[CURL_ERROR_SIZE] = {};
    // Comes first, so that the options set below win where both set the same one.
    ApplyConnectionOptions(h, connection);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, limits.timeoutSeconds);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
    // A declared length over the bound is refused before any byte comes.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // what the server compresses, unpacked
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);          // it runs on threads of its own
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Receive);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &receiver);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &receiver);
    // Curl leaves the progress callback uncalled by default; without this line `cancel` would have
    // no effect.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    // Never a copy kept by a proxy or cache on the way.
    struct curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());

    const CURLcode code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    // The strings from curl_easy_getinfo belong to the handle, so they are copied into the result
    // before the handle goes.
    if (const char* type = nullptr; curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        result.contentType = type;
    if (const char* effective = nullptr; curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        result.finalUrl = effective;
    else
        result.finalUrl = url;

    // The size bound is tested first: when Receive stops the transfer, `code` is only a general
    // write error.
    if (receiver.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        result.error = "larger than " + std::to_string(limits.maxBytes) + " bytes";
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
        result.error = "cancelled";
    } else if (code != CURLE_OK) {
        // The error buffer holds the more exact text, but curl may leave it empty.
        result.error = errorText[0] ? errorText : curl_easy_strerror(code);
    } else if (result.status < 200 || result.status >= 300) {
        result.error = "HTTP status " + std::to_string(result.status);
    } else {
        result.ok = true;
    }
    // A partial body or a server's error page is dropped, so a caller never finds content beside a
    // failure.
    if (!result.ok) result.body.clear();
    return result;
}

}  // namespace vorn
