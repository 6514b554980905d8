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
// Everything is asked of the update address first. An object that fails
// there (not reached, 404, a server error, bad bytes) is asked of the next
// mirror by GET; a batch that fails hands its rest to the next mirror too.
// Throws Failure when the fetch fails (its boxes shown by the pass).
void FetchObjects(FetchSequence& sequence, PassDisplay& display, const DownloadSettings& settings, CURL* batchHandle);

}  // namespace vorn
