#pragma once
// What every transfer of a pass shares: its owned libcurl handles and the
// way it connects.
#include <cstdint>
#include <curl/curl.h>
#include <memory>
#include <string>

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
    // The floor: what the transfers of a pass must receive together, on
    // average over `floorSeconds`. A transfer below its share is given up as
    // too slow, and its address counts as failed (the next one is tried), so
    // that a server that trickles, or a connection that died silently,
    // cannot hold the pass. Under a cap the floor is at most half of it.
    std::int64_t floorBytesPerSecond = 4096;
    long floorSeconds = 60;
    // The longest the update list, and then its signature, may take to
    // arrive (longer under a cap that slows a large list below it): a server
    // that sends just above the floor is no reason to wait for ever.
    long listDeadlineSeconds = 300;
    // The player's or operator's bandwidth cap, one bucket for every
    // transfer of the pass; none: no cap.
    std::shared_ptr<BandwidthCap> cap;
};

// Bytes per second that `settings` caps the pass to; 0: no cap.
inline std::int64_t CapRate(const ConnectionSettings& settings) {
    return settings.cap ? settings.cap->BytesPerSecond() : 0;
}

// The floor of each of `sharing` transfers that run side by side (their
// share of the pass's floor, and of half the cap), never below a byte per
// second; 0 when there is no floor.
std::int64_t TransferFloor(const ConnectionSettings& settings, unsigned sharing);
// `settings` for transfers of which up to `sharing` run side by side.
ConnectionSettings SharedBy(ConnectionSettings settings, unsigned sharing);
// The update list's (and its signature's) deadline under `settings`.
long ListDeadlineSeconds(const ConnectionSettings& settings);

// HTTP/2 over TLS where offered, TLS verification (with the environment's
// certificate bundle, if it names one), the floor, and the cap for a
// transfer on its own (transfers side by side share the cap's bucket too).
void ApplyConnectionOptions(CURL* handle, const ConnectionSettings& settings);

// For the update list and its signature: their deadline, and redirects
// followed within bounds (a few, to http or https only, never from https
// down to http). A keyed launcher's signature covers the bytes wherever
// they came from. `url` is the address asked for.
void ApplyListTransferOptions(CURL* handle, const ConnectionSettings& settings, const std::string& url);
inline constexpr long ListRedirects = 5;

}  // namespace vorn
