#include "engine/download/fetch_routes.h"

#include <algorithm>

#include "engine/fetch/batch_protocol.h"
#include "engine/pass/update_pass.h"
#include "platform/codepage.h"

namespace vorn {
namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

}  // namespace

void ChooseObjects(std::vector<File>& files) {
    for (File& entry : files)
        if (!entry.path.empty()) UseWholeObject(entry);
}

FetchRoutes::FetchRoutes(std::vector<File>& files, const DownloadSettings& settings)
    : files_(files),
      threshold_(settings.largeObjectThreshold),
      addresses_{settings.address},
      batchesOn_(settings.batchEndpoint),
      batchUrl_(platform::ToSystemCodePage(settings.address) + std::string(BatchScriptName)),
      askedOf_(files.size(), 0) {
    addresses_.insert(addresses_.end(), settings.mirrors.begin(), settings.mirrors.end());
    firstSmall_ = files_.begin();
    while (firstSmall_ != End() && (IsLarge(firstSmall_) || firstSmall_->form == ObjectForm::Patch)) ++firstSmall_;
}

bool FetchRoutes::IsLarge(std::vector<File>::iterator entry) const {
    return entry != End() && entry->size > threshold_;
}

Carrier FetchRoutes::CarrierOf(const Route& route) const {
    if (IsLarge(route.entry)) return Carrier::OwnGet;
    // The batches walk the entries from the first small one on. Before it
    // stand the patches (download.php serves none), and there an entry stays
    // when a failed patch gives way to its whole object.
    if (route.entry < firstSmall_) return Carrier::HeldGet;
    return batchesOn_ && route.address == 0 ? Carrier::Batch : Carrier::HeldGet;
}

std::string FetchRoutes::ObjectUrl(CURL* handle, const Route& route) const {
    const std::string address = platform::ToSystemCodePage(addresses_[route.address]);
    if (route.entry->form == ObjectForm::Patch) {
        const PatchOffer& offer = route.entry->patches.at(static_cast<std::size_t>(route.entry->localBase));
        return address + "patches/" + ToHex(offer.base) + "-" + ToHex(route.entry->hash) + ".zst";
    }
    std::u16string slashed = route.entry->path;
    std::replace(slashed.begin(), slashed.end(), u'\\', u'/');
    std::string encoded = UrlEscape(handle, WideToUtf8(slashed));
    ReplaceAll(encoded, "%2F", "/");
    return address + encoded + std::string(ObjectSuffixOf(route.entry->form));
}

std::optional<Route> FetchRoutes::NextAddress(const Route& failed) {
    if (failed.address + 1 >= addresses_.size()) return std::nullopt;
    const Route again{failed.entry, failed.address + 1};
    askedOf_[IndexOf(failed.entry)] = again.address;
    return again;
}

}  // namespace vorn
