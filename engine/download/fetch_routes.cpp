/*
 * Works out which object form, address and kind of request bring each entry, and what to ask for
 * once that fails. ChooseObjects settles the forms before the list is ordered, and the constructor
 * then finds where the small entries begin. Again changes the entry or its address and marks it as
 * repeated, which moves a small entry from the batches to a GET in CarrierOf.
 */
#include "engine/download/fetch_routes.h"

#include <algorithm>
#include <set>

#include "engine/display/player_words.h"
#include "engine/fetch/batch_protocol.h"
#include "engine/fetch/resume.h"  // AnswerWithoutTheObject
#include "engine/pass/update_pass.h"
#include "platform/codepage.h"

namespace vorn {
namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

}  // namespace

Fault FaultOf(CURLcode result, long status, bool rangeAsked) {
    // The status is tested first, so a 404 whose transfer also broke off counts as Refused and
    // lets a zstd entry give way.
    if (status >= 400 || AnswerWithoutTheObject(status, rangeAsked)) return Fault::Refused;
    return TransferProblem(result) ? Fault::Transfer : Fault::Refused;
}

// Each step leads down, from patch to whole object to bzip2, so repeated failures run out of
// forms. Only a patch gives way on either fault.
bool GiveWay(File& entry, Fault fault) {
    switch (entry.form) {
        case ObjectForm::Patch: UseWholeObject(entry); return true;
        case ObjectForm::Zstd:
            if (fault != Fault::Refused) return false;
            UseObject(entry, ObjectForm::Bzip2, 0);
            return true;
        case ObjectForm::Bzip2: return false;
    }
    return false;
}

void ChooseObjects(std::vector<File>& files, const platform::Folder& root,
                   const std::vector<std::pair<std::string, std::string>>& parts) {
    const std::set<std::pair<std::string, std::string>> kept(parts.begin(), parts.end());
    for (File& entry : files) {
        if (entry.path.empty()) continue;
        UseWholeObject(entry);
        if (entry.form != ObjectForm::Zstd || !kept.contains(platform::SplitFolderAndLeaf(ToUtf8(entry.path))))
            continue;
        // Tried on a copy, because UseObject changes the entry and the zstd form must survive when
        // no bzip2 part is kept.
        File bzip2 = entry;
        UseObject(bzip2, ObjectForm::Bzip2, 0);
        if (KeepsPartOf(root, bzip2)) entry = std::move(bzip2);
    }
}

FetchRoutes::FetchRoutes(std::vector<File>& files, const DownloadSettings& settings)
    : files_(files),
      threshold_(settings.largeObjectThreshold),
      addresses_{settings.address},
      batchesOn_(settings.batchEndpoint),
      batchUrl_(platform::ToSystemCodePage(settings.address) + std::string(BatchScriptName)),
      askedOf_(files.size(), 0),
      askedAgain_(files.size(), false) {
    // The update address stays at index 0; CarrierOf allows batches for that index alone.
    addresses_.insert(addresses_.end(), settings.mirrors.begin(), settings.mirrors.end());
    firstSmall_ = files_.begin();
    while (firstSmall_ != End() && (IsLarge(firstSmall_) || firstSmall_->form == ObjectForm::Patch)) ++firstSmall_;
}

bool FetchRoutes::IsLarge(std::vector<File>::iterator entry) const {
    return entry != End() && entry->size > threshold_;
}

Carrier FetchRoutes::CarrierOf(const Route& route) const {
    // Judged by the present size, so an entry that gave way can change carrier. A size equal to
    // the threshold is small.
    if (IsLarge(route.entry)) return Carrier::OwnGet;
    // The batches walk the entries from the first small one on. Before it
    // stand the patches (download.php serves none). An entry asked for again
    // comes by GET: the batches have walked past it.
    if (route.entry < firstSmall_ || askedAgain_[IndexOf(route.entry)]) return Carrier::HeldGet;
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
    // Escaping also encodes the separators: "a\b c" becomes "a%2Fb%20c", then "a/b%20c".
    ReplaceAll(encoded, "%2F", "/");
    return address + encoded + std::string(ObjectSuffixOf(route.entry->form));
}

// With one mirror, a zstd object refused at address 0 is followed by bzip2 at 0, bzip2 at 1, then
// nothing.
std::optional<FetchRoutes::Retry> FetchRoutes::Again(const Route& failed, Fault fault) {
    const std::size_t index = IndexOf(failed.entry);
    if (GiveWay(*failed.entry, fault)) {
        askedAgain_[index] = true;
        return Retry{failed, true};
    }
    if (failed.address + 1 >= addresses_.size()) return std::nullopt;
    askedOf_[index] = failed.address + 1;
    askedAgain_[index] = true;
    return Retry{{failed.entry, failed.address + 1}, false};
}

}  // namespace vorn
