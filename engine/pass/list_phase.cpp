// files.xml as the pass reads it: the document through the manifest unit,
// a refused list as a failure, and the entries put in path order.
#include <algorithm>
#include <cstdint>

#include "engine/pass/update_pass.h"
#include "manifest/manifest.h"

namespace vorn {

void ParseManifest(std::string_view manifestData, EntrySet& entries, File& selfEntry, double* listPublished) {
    Manifest manifest;
    ReadDocument(manifestData, manifest, listPublished != nullptr);
    if (listPublished) *listPublished = manifest.published;
    selfEntry = manifest.self.value_or(File{});
    entries = EntrySet(std::move(manifest.entries));
}

void ReadDocument(std::string_view manifestData, Manifest& manifest, bool readPublished) {
    if (const auto rejection = ReadManifest(manifestData, manifest, readPublished))
        throw Failure(FailureReach::Pass, Message{*rejection, ManifestErrorCaption, platform::Icon::Error});
}

}  // namespace vorn
