// A keyed launcher's checks of the update list: its signature before it is
// parsed, and its age before anything is checked or fetched.
#include <algorithm>

#include "Units/DownloaderThread.h"
#include "Units/ManifestSignature.h"
#include "platform/codepage.h"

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

Failure Refused(ListRefusal refusal) {
    return Failure(FailureReach::Pass, Message{RefusalText(refusal), RefusalCaption, platform::Icon::Error});
}

}  // namespace

std::optional<ListRefusal> TDownloaderThread::FetchAndVerifySignature() {
    url = platform::ToSystemCodePage(settings.address + u"files.xml.sig");
    std::string signature;
    CURL* h = easyHandle.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &signature);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TakeSignatureData);
    ApplyConnectionOptions(h);
    const CURLcode result = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_reset(h);

    // An error page (a 404 of nginx is longer than a signature) means no
    // signature, whatever it holds; only a served signature can be damaged.
    if (status != 200) return ListRefusal::NoSignature;
    if (signature.size() > ManifestSignatureSize) return ListRefusal::DamagedSignature;
    if (result != CURLE_OK) return ListRefusal::NoSignature;
    if (signature.size() != ManifestSignatureSize) return ListRefusal::DamagedSignature;
    if (!ManifestSignatureValid(manifestData, signature, *settings.manifestKey)) return ListRefusal::WrongSignature;
    return std::nullopt;
}

void TDownloaderThread::VerifyManifestSignature() {
    if (!settings.manifestKey) return;  // no key configured: TLS alone, as ever
    if (const auto refusal = FetchAndVerifySignature()) throw Refused(*refusal);
}

void TDownloaderThread::VerifyRelease(const EntrySet& entries, double listPublished) {
    if (!settings.manifestKey) return;
    double newest = listPublished;
    for (const auto& entry : entries) newest = std::max(newest, entry.timestamp);
    if (newest < *updateStamp) throw Refused(ListRefusal::OlderRelease);
}

}  // namespace vorn
