#pragma once
// The update list's entries in path order, each file once.
#include <cstddef>
#include <utility>
#include <vector>

#include "core/entry.h"
#include "engine/display/captions.h"

namespace vorn {

// Path order: the code points of the folded path (PathLess), the same in every locale.
bool CompareFilePath(const File& a, const File& b);
bool CompareTimestamp(const File& a, const File& b);

// The manifest's entries in path order (CompareFilePath), each file once.
// Kept in one vector: a large game has hundreds of thousands of entries.
class EntrySet {
public:
    using const_iterator = std::vector<File>::const_iterator;
    EntrySet() = default;
    // Sorts by one identity key per entry. Throws a Failure (its box captioned
    // ManifestErrorCaption, naming both) when two entries name the same file.
    explicit EntrySet(std::vector<File> entries);

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }
    // The entries in path order; the set is left empty.
    std::vector<File> Release() { return std::exchange(entries_, {}); }

private:
    std::vector<File> entries_;
};

}  // namespace vorn
