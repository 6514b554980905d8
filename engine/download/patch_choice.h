#pragma once
// Which entries come as a patch: those whose local file is the base of one of
// the patches the list offers for them. A full check has digested the file
// already; otherwise it is digested here, and only when a patch is on offer.
#include <optional>
#include <vector>

#include "core/entry.h"
#include "platform/files.h"

namespace vorn {

// Sets `localBase` of every entry that offers patches and has not been
// digested yet: the offer whose base the file beneath `root` is (read
// without following links), or LocalBaseNone (no such file, or a
// different one). A file that is the entry's content already gets size 0,
// as the check marks a current one. Throws InternalError when no digest can
// be started.
void FindPatchBases(std::vector<File>& files, const platform::Folder& root);

// After the whole objects are chosen: an entry whose local file turns out to
// be its content already (newer than the last pass, so the quick check could
// not tell) leaves the fetch list, and every entry whose local file is a
// patch's base comes as that patch, unless the patch is no smaller than the
// object (a list may say anything). Entries for `exeName` (the running
// launcher, which is fetched beside itself) stay whole.
void ChoosePatches(std::vector<File>& files, const platform::Folder& root, const std::u16string& exeName);

}  // namespace vorn
