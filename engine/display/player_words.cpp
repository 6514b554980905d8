/*
 * Puts a plain sentence in front of curl's technical detail. TransferProblem sorts curl results
 * into a few text ids, and InPlayersWords looks the id up in the given texts and joins sentence
 * and detail.
 */
#include "engine/display/player_words.h"

#include "core/entry.h"

namespace vorn {

// Results that call for the same advice share an id: a failed host or proxy lookup both give
// ServerNotFound. Codes not listed, CURLE_OK among them, give none.
std::optional<text::Id> TransferProblem(CURLcode result) {
    switch (result) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return text::ServerNotTrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_USE_SSL_FAILED:
            return text::NoSecureConnection;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return text::ServerNotFound;
        case CURLE_COULDNT_CONNECT:
            return text::ServerRefused;
        case CURLE_OPERATION_TIMEDOUT:
            return text::ServerTimedOut;
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return text::ConnectionLost;
        default:
            return std::nullopt;
    }
}

std::string InPlayersWords(const TextList* texts, CURLcode result, const std::string& detail) {
    const auto problem = TransferProblem(result);
    // The order matters: problem is dereferenced only once it is known to hold an id, and a list
    // too short for that id falls back to the detail.
    if (!problem || !texts || static_cast<std::size_t>(*problem) >= texts->size()) return detail;
    const std::u16string& words = (*texts)[static_cast<std::size_t>(*problem)];
    // An empty entry would otherwise leave a blank first line.
    if (words.empty()) return detail;
    return ToUtf8(words) + "\n" + detail;
}

}  // namespace vorn
