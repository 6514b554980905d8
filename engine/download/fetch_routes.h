#pragma once
// How each entry of a fetch comes: which request carries it, from which
// address, under which object name. The one place that decides it; the
// transfers (object_gets.h, batch_requests.h) only carry out what it says.
//
// The fetch list is ordered (UpdatePass::OrderForFetching): the large
// entries and the patches first, then the others, then the end marker.
#include <cstddef>
#include <curl/curl.h>
#include <optional>
#include <string>
#include <vector>

#include "core/entry.h"
#include "platform/files.h"

namespace vorn {

struct DownloadSettings;

// Chooses the object that each entry of a fetch list comes as: its zstd
// object where the list names one, else its bzip2 object; but the bzip2
// object where a pass before gave way to it and kept bytes of it (`parts`:
// the part files beneath `root`, {folder, leaf}, as RemoveStaleStagedFiles
// meets them). Before the list is ordered: the sizes it is ordered by are
// those of the chosen objects.
void ChooseObjects(std::vector<File>& files, const platform::Folder& root,
                   const std::vector<std::pair<std::string, std::string>>& parts);

// How an object failed at an address.
enum class Fault {
    Transfer,  // the address did not carry it through: not reached, cut off, too slow
    Refused,   // the address answered without it, or its bytes were refused
};

// The fault of a GET that ended this way: the transfer's, unless the
// server answered (an error status, a redirect, a part not asked for).
// `rangeAsked`: the GET asked for the object's rest only.
Fault FaultOf(CURLcode result, long status, bool rangeAsked = false);

// Makes `entry` come as the object that it gives way to after its object
// failed with `fault`: a patch its whole object; a refused zstd object its
// bzip2 object, which every list names and every launcher knows. A zstd
// object that only the transfer failed stays (its kept bytes go on from
// there). False, and the entry unchanged, when there is no such object.
bool GiveWay(File& entry, Fault fault);

// An entry to request and the address (an index into the addresses: the
// update address, then the mirrors) to request it from.
struct Route {
    std::vector<File>::iterator entry;
    std::size_t address = 0;
};

// The requests that carry objects.
enum class Carrier {
    OwnGet,   // a large object on a GET of its own, streamed into a worker, resumable
    Batch,    // a small object in a batch POST to the update address's download.php
    HeldGet,  // a small object on a GET of its own, held until it is whole
};

class FetchRoutes {
public:
    FetchRoutes(std::vector<File>& files, const DownloadSettings& settings);

    std::vector<File>& Files() const { return files_; }
    std::vector<File>::iterator End() const { return files_.end() - 1; }  // the end marker
    std::vector<File>::iterator FirstSmall() const { return firstSmall_; }
    std::size_t IndexOf(std::vector<File>::iterator entry) const {
        return static_cast<std::size_t>(entry - files_.begin());
    }
    std::vector<File>::iterator At(std::size_t index) const {
        return files_.begin() + static_cast<std::ptrdiff_t>(index);
    }
    bool IsLarge(std::vector<File>::iterator entry) const;
    std::size_t AddressCount() const { return addresses_.size(); }

    // Which request carries `route`: a large object its own GET; a small one
    // a batch while the endpoint serves the update address, else a held GET;
    // an entry asked for again comes by GET.
    Carrier CarrierOf(const Route& route) const;
    bool BatchesOn() const { return batchesOn_; }
    // From now on small objects come by GET: the endpoint is not there, or
    // the rest goes to a mirror.
    void StopBatches() { batchesOn_ = false; }

    // The address of the route's object: "/" between folders, the UTF-8
    // form percent-encoded, the object suffix behind.
    std::string ObjectUrl(CURL* handle, const Route& route) const;
    // The batch endpoint of the update address.
    const std::string& BatchUrl() const { return batchUrl_; }

    // The route that asks for an entry again after `failed` could not bring
    // it with `fault`: the object it gives way to (GiveWay) from the same
    // address, with `otherObject` set; else the same object from the next
    // address; nothing once every address has been asked.
    struct Retry {
        Route route;
        bool otherObject = false;
    };
    std::optional<Retry> Again(const Route& failed, Fault fault);
    // A batch had no zstd object for `entry`: the batches go on from it, as
    // the object it gives way to (GiveWay). False when it has none.
    bool GiveWayInBatch(std::vector<File>::iterator entry) { return GiveWay(*entry, Fault::Refused); }
    // The route by which the entry at `index` was asked for last.
    Route LastRoute(std::size_t index) const { return {At(index), askedOf_.at(index)}; }

private:
    std::vector<File>& files_;
    const std::int64_t threshold_;
    std::vector<std::u16string> addresses_;
    std::vector<File>::iterator firstSmall_;
    bool batchesOn_;
    std::string batchUrl_;
    std::vector<std::size_t> askedOf_;  // by entry index: the address asked last
    std::vector<bool> askedAgain_;      // by entry index: asked for again (by GET)
};

}  // namespace vorn
