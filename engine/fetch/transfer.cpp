// How every transfer of a pass connects.
#include "engine/fetch/transfer.h"

#include <algorithm>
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
    if (const std::int64_t floor = TransferFloor(settings, 1); floor > 0 && settings.floorSeconds > 0) {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::min<std::int64_t>(floor, 1L << 30)));
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, settings.floorSeconds);
    }
}

std::int64_t TransferFloor(const ConnectionSettings& settings, unsigned sharing) {
    if (settings.floorBytesPerSecond <= 0) return 0;
    std::int64_t floor = settings.floorBytesPerSecond;
    // The cap is shared as the floor is: half of it leaves room for the
    // bucket's pauses.
    if (const std::int64_t rate = CapRate(settings); rate > 0) floor = std::min(floor, rate / 2);
    return std::max<std::int64_t>(floor / std::max(sharing, 1u), 1);
}

ConnectionSettings SharedBy(ConnectionSettings settings, unsigned sharing) {
    // Within half the cap already, which ApplyConnectionOptions keeps as it is.
    if (settings.floorBytesPerSecond > 0) settings.floorBytesPerSecond = TransferFloor(settings, sharing);
    return settings;
}

long ListDeadlineSeconds(const ConnectionSettings& settings) {
    // A list of this size still arrives under the cap.
    constexpr std::int64_t LargeList = 8 * 1024 * 1024;
    const std::int64_t rate = CapRate(settings);
    if (settings.listDeadlineSeconds <= 0 || rate <= 0) return settings.listDeadlineSeconds;
    return static_cast<long>(std::max<std::int64_t>(settings.listDeadlineSeconds, LargeList / rate));
}

void ApplyListTransferOptions(CURL* handle, const ConnectionSettings& settings, const std::string& url) {
    if (const long deadline = ListDeadlineSeconds(settings); deadline > 0)
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, deadline);
    const bool secure = url.rfind("https:", 0) == 0;
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, ListRedirects);
}

}  // namespace vorn
