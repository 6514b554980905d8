#pragma once
// Fetches every entry of a fetch sequence, as FetchRoutes decides each comes.
#include <curl/curl.h>

namespace vorn {

class FetchSequence;
class PassDisplay;
struct DownloadSettings;

// The large objects each alone, with as many GETs at once as the pool has
// workers, each streaming into a worker of its own; the others in batches on
// `batchHandle`, or, without the batch endpoint, by plain GETs held whole.
// The small ones begin as soon as every large object has its request and a
// worker is left for them, so that one huge object does not leave the other
// cores idle while it unpacks; from then on at most one object is open
// beside the large ones.
//
// Everything is asked of the update address first. A patch that fails gives
// way to the entry's whole object, and a zstd object that the address does
// not serve or whose bytes are refused to its bzip2 object, from the same
// address (by GET, or in the batch that goes on from it). Any other object that fails (not reached, 404, a server
// error, bad bytes) is asked of the next mirror by GET; a batch that fails
// hands its rest to the next mirror too.
// Throws Failure when the fetch fails (its boxes shown by the pass).
void FetchObjects(FetchSequence& sequence, PassDisplay& display, const DownloadSettings& settings, CURL* batchHandle);

}  // namespace vorn
