#pragma once
// Which entries come as a patch: those whose local file is the base of one of
// the patches the list offers for them. A full check has digested the file
// already; otherwise UpdatePass::FindPatchBases digests it, and only when a
// patch is on offer.
#include <string>
#include <vector>

#include "core/entry.h"

namespace vorn {

// After the whole objects are chosen and the patch bases found: an entry
// whose local file turns out to be its content already (newer than the last
// pass, so the quick check could not tell) leaves the fetch list, and every
// entry whose local file is a patch's base comes as that patch, unless the
// patch is no smaller than the object (a list may say anything). Entries for
// `exeName` (the running launcher, which is fetched beside itself) stay whole.
void ChoosePatches(std::vector<File>& files, const std::u16string& exeName);

}  // namespace vorn
