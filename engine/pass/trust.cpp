// A keyed launcher's checks of the update list: its signature before it is
// parsed, and its age and expiry before anything is checked or fetched.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/display/player_words.h"
#include "engine/pass/update_pass.h"
#include "manifest/signature.h"
#include "settings/settings.h"
#include "platform/atomic_file.h"
#include "platform/codepage.h"
#include "platform/system_error.h"

namespace vorn {
namespace {

// Collects files.xml.sig; a reply longer than a signature ends the transfer.
size_t TakeSignatureData(char* data, size_t size, size_t count, void* target) {
    auto& signature = *static_cast<std::string*>(target);
    const size_t k = size * count;
    if (k > ManifestSignatureSize + 1 - signature.size()) {
        signature.append(data, ManifestSignatureSize + 1 - signature.size());
        return 0;
    }
    signature.append(data, k);
    return k;
}

Failure Refused(ListRefusal refusal, int languageBase, const std::string& detail = {}) {
    return Failure(FailureReach::Pass,
                   Message{RefusalText(refusal, detail, languageBase), RefusalCaption, platform::Icon::Error});
}

double SecondsNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A state file that is larger than this is no state of ours.
constexpr std::size_t kLongestTrustState = 256;

}  // namespace

UpdatePass::SignatureReply UpdatePass::FetchSignatureFrom(const std::u16string& base, bool& answered) {
    const std::string url = platform::ToSystemCodePage(base + u"files.xml.sig");
    SignatureReply reply;
    CURL* h = Connection();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply.bytes);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TakeSignatureData);
    ApplyConnectionOptions(h, settings_.connection);
    ApplyListTransferOptions(h, settings_.connection, url);
    reply.result = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_reset(h);
    // Not reached, too slow, broken off: this address failed, not the list.
    if (TransferProblem(reply.result, reply.status)) {
        answered = false;
        throw Failure(FailureReach::Pass,
                      Message{InPlayersWords(settings_.controls.texts, reply.result,
                                             ManifestTransferFailure(reply.result, reply.status, AddressForDisplay(url)),
                                             reply.status),
                              DownloadErrorCaption, platform::Icon::Error});
    }
    return reply;
}

std::optional<ListRefusal> UpdatePass::SignatureRefusal(const std::string& listData) const {
    if (!signature_) return ListRefusal::NoSignature;
    const SignatureReply& reply = *signature_;
    // An error page (a 404 of nginx is longer than a signature) means no
    // signature, whatever it holds; only a served signature can be damaged.
    if (reply.status != 200) return ListRefusal::NoSignature;
    if (reply.bytes.size() > ManifestSignatureSize) return ListRefusal::DamagedSignature;
    if (reply.result != CURLE_OK) return ListRefusal::NoSignature;
    if (reply.bytes.size() != ManifestSignatureSize) return ListRefusal::DamagedSignature;
    if (!ManifestSignatureValid(listData, reply.bytes, *settings_.manifestKey)) return ListRefusal::WrongSignature;
    return std::nullopt;
}

void UpdatePass::VerifyManifestSignature(const std::string& listData) {
    if (!settings_.manifestKey) return;  // no key configured: TLS alone, as ever
    const auto refusal = SignatureRefusal(listData);
    signature_.reset();
    if (refusal) throw Refused(*refusal, settings_.languageBase);
}

void UpdatePass::VerifyRelease(const EntrySet& entries, double listPublished, double listExpires) {
    if (!settings_.manifestKey) return;
    double newest = listPublished;
    for (const auto& entry : entries) newest = std::max(newest, entry.timestamp);

    int error = 0;
    const platform::Folder folder = OpenStampFolder(settings_.gamePath, error);
    const auto stateFile = StampFilePath(settings_.gamePath).parent_path() / TrustStateFileName;
    if (error != 0)
        throw EngineError("Cannot write " + stateFile.string() + ": " + platform::SystemError(error).Text());
    // No state yet (or a damaged one, or anything but a file): data.dat's
    // stamp is the newest release known, as it was before the state existed.
    std::string text;
    std::optional<double> accepted;
    if (platform::ReadFileIn(folder, TrustStateFileName, kLongestTrustState, text) == 0)
        accepted = DecodeTrustState(text);
    const double newestAccepted = accepted ? std::max(*updateStamp_, *accepted) : *updateStamp_;
    if (newest < newestAccepted) throw Refused(ListRefusal::OlderRelease, settings_.languageBase);
    if (listExpires > 0.0 && listExpires <= SecondsNow()) throw Refused(ListRefusal::Expired, settings_.languageBase, UtcDateText(listExpires));

    // Accepted: from now on no list older than this one is, whatever this
    // pass goes on to do (fetch nothing, or replace the launcher).
    if (accepted && *accepted >= newest) return;
    if (const int failed = platform::ReplaceFile(folder, TrustStateFileName, EncodeTrustState(newest), {.sync = true});
        failed != 0)
        throw EngineError("Cannot write " + stateFile.string() + ": " + platform::SystemError(failed).Text());
}

}  // namespace vorn
