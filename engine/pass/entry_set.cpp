// The entries put in path order, and a list that names one file twice refused.
#include "engine/pass/entry_set.h"

#include <cstdint>
#include <string>

#include "core/failure.h"
#include "manifest/manifest.h"
#include "platform/codepage.h"

namespace vorn {

bool CompareFilePath(const File& a, const File& b) { return PathLess(a.path, b.path); }

bool CompareTimestamp(const File& a, const File& b) { return a.timestamp < b.timestamp; }

EntrySet::EntrySet(std::vector<File> entries) : entries_(std::move(entries)) {
    const PathOrder sorted =
        OrderPaths(entries_.size(), [&](std::size_t i) { return std::u16string_view(entries_[i].path); });
    // Two entries for one file would both be fetched into it, and every full
    // check would find the other's content: the list cannot be right.
    for (std::size_t k = 1; k < entries_.size(); ++k) {
        if (!sorted.sameAsPrevious[k]) continue;
        const std::string first = ToUtf8(entries_[sorted.order[k - 1]].path);
        const std::string second = ToUtf8(entries_[sorted.order[k]].path);
        throw Failure(FailureReach::Pass, Message{"Refusing \"" + first + "\" and \"" + second +
                                                      "\" from the update list: they name the same file.",
                                                  ManifestErrorCaption, platform::Icon::Error});
    }
    // Put each entry where the order says, in place, following the cycles of
    // the permutation.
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
}

}  // namespace vorn
