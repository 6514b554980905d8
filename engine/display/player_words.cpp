/*
 * Puts a sentence from the text list in front of a technical detail. A curl result is first mapped
 * to a text id, which the second overload looks up; where either step finds no words, the detail
 * comes back unchanged.
 */
#include "engine/display/player_words.h"

#include "core/entry.h"

namespace vorn {

std::optional<text::Id> TransferProblem(CURLcode result, long httpStatus) {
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
            // With status 200 this is ServerTooSlow; with the default 0 it is ServerTimedOut.
            return httpStatus > 0 ? text::ServerTooSlow : text::ServerTimedOut;
        case CURLE_TOO_MANY_REDIRECTS:
            return text::RedirectNotFollowed;
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return text::ConnectionLost;
        // CURLE_OK ends here too, so a success has no words.
        default:
            return std::nullopt;
    }
}

std::string InPlayersWords(const TextList* texts, CURLcode result, const std::string& detail, long httpStatus) {
    const auto problem = TransferProblem(result, httpStatus);
    return problem ? InPlayersWords(texts, *problem, detail) : detail;
}

std::string InPlayersWords(const TextList* texts, text::Id words, const std::string& detail) {
    // The id is an index: a list of 10 texts has ids 0 to 9, so id 10 yields the detail alone.
    if (!texts || static_cast<std::size_t>(words) >= texts->size()) return detail;
    const std::u16string& sentence = (*texts)[static_cast<std::size_t>(words)];
    // An empty text would leave a blank first line above the detail.
    if (sentence.empty()) return detail;
    return ToUtf8(sentence) + "\n" + detail;
}

}  // namespace vorn
