#pragma once
// What every transfer of a pass shares: its owned libcurl handles and the
// way it connects.
#include <curl/curl.h>
#include <memory>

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
};

// HTTP/2 over TLS where offered, TLS verification (with the environment's certificate bundle, if it names
// one) and the stall guard.
void ApplyConnectionOptions(CURL* handle, const ConnectionSettings& settings);

}  // namespace vorn
