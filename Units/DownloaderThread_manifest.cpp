// files.xml as the pass reads it: the document through the manifest unit,
// a refused list as a failure, and the entries put in path order.
#include <algorithm>
#include <cstdint>

#include "Units/DownloaderThread.h"
#include "Units/Manifest.h"

namespace vorn {

bool CompareFilePath(const File& a, const File& b) { return PathLess(a.path, b.path); }

bool CompareTimestamp(const File& a, const File& b) { return a.timestamp < b.timestamp; }

EntrySet::EntrySet(std::vector<File> entries) : entries_(std::move(entries)) {
    const PathOrder sorted =
        OrderPaths(entries_.size(), [&](std::size_t i) { return std::u16string_view(entries_[i].path); });
    // Put each entry where the order says, in place, following the cycles of
    // the permutation; then drop every entry whose path repeats the one
    // before it (the first entry for a path comes first, and wins).
    std::vector<std::uint32_t> order = sorted.order;
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        File held = std::move(entries_[start]);
        std::size_t k = start;
        while (order[k] != start) {
            const std::size_t from = order[k];
            entries_[k] = std::move(entries_[from]);
            order[k] = static_cast<std::uint32_t>(k);
            k = from;
        }
        entries_[k] = std::move(held);
        order[k] = static_cast<std::uint32_t>(k);
    }
    std::size_t kept = 0;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        if (k > 0 && sorted.sameAsPrevious[k]) continue;
        if (kept != k) entries_[kept] = std::move(entries_[k]);
        ++kept;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
}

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
