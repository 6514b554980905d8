#pragma once
// What every transfer of a pass shares: its owned libcurl handles and the
// way it connects.
#include <cstdint>
#include <curl/curl.h>
#include <memory>

#include "engine/fetch/bandwidth_cap.h"

namespace vorn {

struct CurlEasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using EasyHandle = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlMultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using MultiHandle = std::unique_ptr<CURLM, CurlMultiDeleter>;

// How every transfer of a pass connects.
struct ConnectionSettings {
    bool skipPeerCheck = false;
    bool skipHostCheck = false;
    // A transfer that receives nothing for this long is given up, so that a
    // connection that died silently cannot hold the pass forever.
    long stallSeconds = 60;
    // The player's or operator's bandwidth cap, one bucket for every
    // transfer of the pass; none: no cap.
    std::shared_ptr<BandwidthCap> cap;
};

// Bytes per second that `settings` caps the pass to; 0: no cap.
inline std::int64_t CapRate(const ConnectionSettings& settings) {
    return settings.cap ? settings.cap->BytesPerSecond() : 0;
}

// HTTP/2 over TLS where offered, TLS verification (with the environment's
// certificate bundle, if it names one), the stall guard, and the cap for a
// transfer on its own (transfers side by side share the cap's bucket too).
void ApplyConnectionOptions(CURL* handle, const ConnectionSettings& settings);

}  // namespace vorn
