#pragma once
// files.xml, the manifest that the update server publishes: how it is read
// (by the launcher, and by vorn-publish for its previous run), how it is
// written (by vorn-publish), and the rules for the paths it names.
//
// The launcher and the publisher link this one unit, so that a path the
// publisher lets through is a path the launcher takes, and two paths the
// launcher would merge are refused by the publisher.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/entry.h"

namespace vorn {

// What files.xml says: the launcher's own executable (the `self` element,
// when it comes first) and the entries in document order.
struct Manifest {
    std::optional<File> self;
    std::vector<File> entries;
    // The time of the publish that last changed the list (the root element's
    // `published` attribute; 0.0: none). It only grows, so that a launcher
    // can tell an older list from a newer one.
    double published = 0.0;
    // The time after which the list must not be used (the root's `expires`;
    // 0.0: it does not expire).
    double expires = 0.0;
};

// Reads files.xml. A byte-order mark chooses the encoding (UTF-8, UTF-16 LE
// or BE), otherwise the system code page; every line goes through the
// limited conversion ("Too long" warning past 4094 bytes). Returns the reason
// the document was rejected (the XML parser's description of malformed XML,
// or "Invalid XML (contains <timestamp />)!"), or nothing when it was read.
// Throws EngineError for an invalid hash or timestamp. The `published` and
// `expires` times are read only when `readPublished` is set (then an invalid
// one throws too).
//
// A manifest in the usual shape (elements with attributes, one per line,
// UTF-8) is read straight from `bytes`, without a document tree; anything
// else goes through the full XML parser, with the same results.
std::optional<std::string> ReadManifest(std::string_view bytes, Manifest& manifest, bool readPublished = false);

// The two readers on their own, for the tests and fuzz targets that hold them
// to the same results.
namespace manifest_readers {
// False when the text is outside the direct reader's subset (`manifest` is
// then undefined); never throws for the content of the list.
bool ReadDirectly(std::string_view bytes, Manifest& manifest, bool readPublished);
// What ReadManifest does for any text the direct reader leaves.
std::optional<std::string> ReadThroughTree(std::string_view bytes, Manifest& manifest, bool readPublished);
}  // namespace manifest_readers

// The document vorn-publish writes: UTF-8 with a declaration, a `files`
// root (with the `published` and `expires` times when there are), the self entry first, then a `critical` or `normal` element per entry
// (path, hash, size, unpacked when known, timestamp, once="once", patches when
// there are, and zsize and zhash for an entry with a zstd object beside its
// bzip2 one), indented by two blanks.
std::string WriteManifest(const Manifest& manifest);

// The `patches` attribute of an entry: "BASEHASH:SIZE" items set apart by
// blanks, each the MD5 of an earlier content and the byte count of the patch
// from it. Anything malformed, or more than MostPatchOffers items, offers no
// patch at all (the entry comes whole, as for an older launcher).
std::vector<PatchOffer> ReadPatchOffers(std::string_view text);
std::string WritePatchOffers(const std::vector<PatchOffer>& offers);

// The timestamp attribute: the hexadecimal digits of the double's 64-bit
// pattern, without a prefix.
std::string EncodeTimestamp(double value);
// Throws EngineError("'0x<text>' is not a valid integer value") for anything
// but 1 to 16 hexadecimal digits.
double DecodeTimestamp(std::string_view text);

// ---------------------------------------------------------------------------
// Path rules.

// Why a manifest path (UTF-8, "\" or "/" separated) may not be used under the
// game folder, or empty when it may: empty paths, NUL characters, absolute
// paths, drive letters, ".." components and names in the form of a Windows
// short (8.3) name with a "~" are refused: Windows may give such a name to
// another file as its second name, and the two would be one file. A pure
// check of the text; what lies on the disk (links) is decided where a file is
// opened.
std::string UnsafeManifestPathReason(std::string_view utf8Path);

// Why a game file's path (UTF-8, "/"-separated, relative) cannot be published,
// or empty when it can: everything the launcher refuses, and names that are
// not UTF-8, hold control characters, backslashes or "*" (the batch list
// separator), or are too long for one manifest line.
std::string UnpublishablePathReason(std::string_view slashPath);

// "a\b.dat" for "a/b.dat" and back.
std::string ToManifestPath(std::string_view slashPath);
std::string ToSlashPath(std::string_view manifestPath);

// When two paths name the same file, and their order: the one rule of
// PathIdentity.h (separators unified, "." parts dropped, Unicode simple case
// folding; the same in every locale), order by the code points of the folded path.
bool PathLess(std::u16string_view a, std::u16string_view b);
bool SamePath(std::u16string_view a, std::u16string_view b);

// The path order of `count` paths (path(i) gives the i-th), each identity
// made once: the indexes in path order, paths that name the same file in
// their original order, and for each position whether its path names the
// same file as the one before it.
struct PathOrder {
    std::vector<std::uint32_t> order;
    std::vector<bool> sameAsPrevious;
};
PathOrder OrderPaths(std::size_t count, const std::function<std::u16string_view(std::size_t)>& path);

// The first pair of paths (indexes, the earlier first) that name the same
// file, or nothing.
std::optional<std::pair<std::size_t, std::size_t>> FindSamePaths(const std::vector<std::u16string>& paths);

}  // namespace vorn
