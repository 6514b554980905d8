// How every transfer of a pass connects.
#include "engine/fetch/transfer.h"

#include <cstdlib>

#include "platform/certificates.h"

namespace vorn {
namespace {

// The certificate bundle that the environment names, looked up as the curl
// tool does: CURL_CA_BUNDLE first, then SSL_CERT_FILE. It replaces the
// system's bundle (an operator's or tester's private authority); the
// verification itself stays on. Without either, the system's bundle.
const char* CaBundle() {
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return platform::SystemCaBundle();
}

}  // namespace

void ApplyConnectionOptions(CURL* handle, const ConnectionSettings& settings) {
    // HTTP/2 where the server offers it over TLS: the GETs of a pass then
    // share one connection.
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    if (const char* bundle = CaBundle()) curl_easy_setopt(handle, CURLOPT_CAINFO, bundle);
    if (settings.skipPeerCheck) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    if (settings.skipHostCheck) curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    if (const std::int64_t rate = CapRate(settings); rate > 0)
        curl_easy_setopt(handle, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(rate));
    if (settings.stallSeconds > 0) {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, settings.stallSeconds);
    }
}

}  // namespace vorn
