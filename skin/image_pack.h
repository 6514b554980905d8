#pragma once
// ImagePack: the skin's image pack, an RCDATA resource of the launcher.
//
// Resource layout:  [scrambled body (N bytes)][SHA-1 of the plain body (20 bytes)]
// Plain body:       [PNG files back to back, the first at offset 0][index records]
// Each body byte i is stored XORed with trailer byte i % 20. The index is a run
// of 12-byte little-endian records (TEntry) that ends exactly at the end of the
// body; the record of the image at offset 0 is its first one. The reader walks
// the index from the end backwards and stops after that record, so the record
// nearest the end wins when two share a number.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "skin/image.h"

namespace vorn {

class ImagePack {
public:
    struct TEntry {
        std::int32_t Id = 0;         // image number
        std::uint32_t Reserved = 0;  // ignored by the reader
        std::uint32_t Offset = 0;    // start of the image's PNG file in the plain body
    };

    // An empty pack; with a resource id, loads it at once (see Load).
    explicit ImagePack(std::optional<std::int32_t> resourceId = std::nullopt);

    // Rebuilds the pack from RCDATA resource `resourceId` of the running
    // executable. No id: returns at once and keeps the pack as it is.
    // A missing resource or a damaged pack (digest mismatch, shorter than
    // 32 bytes, no index record at offset 0, an offset outside the images)
    // throws a Failure that reaches FailureReach::Build and shows nothing;
    // the pack is then empty.
    void Load(std::optional<std::int32_t> resourceId);

    // Decodes image `number` into `image`. The record nearest the end of the
    // index wins. Throws std::runtime_error("No such image!") for an unknown
    // number and a std::runtime_error with the decoder's complaint for bytes
    // that are no PNG file; `image` is left untouched in both cases.
    void GetImage(std::int32_t number, Image& image) const;
    // The PNG file of image `number` (as GetImage finds it), for a decoder of
    // one's own; throws std::runtime_error("No such image!") for an unknown number.
    std::span<const std::byte> ImageBytes(std::int32_t number) const;

    // The plain body (images and index) and the index in reading order
    // (the record at the end of the body first, the one at offset 0 last).
    const std::vector<std::byte>& Body() const { return body_; }
    const std::vector<TEntry>& Entries() const { return entries_; }

private:
    std::vector<std::byte> body_;
    std::vector<TEntry> entries_;
};

// The pack's byte layout, without Qt and without side effects; shared by the
// reader, the pack writer (packwright) and the tests.
namespace pngpack {

inline constexpr std::size_t kTrailerSize = 20;
inline constexpr std::size_t kEntrySize = 12;

// A pack resource opened and checked.
struct OpenedPack {
    std::vector<std::byte> body;
    std::vector<ImagePack::TEntry> entries;  // reading order, as ImagePack::Entries
};

// Unscrambles and checks a pack resource. Empty when it is shorter than
// 32 bytes, its digest does not match, its index has no record at offset 0,
// or a record's offset lies outside the images in front of the index.
std::optional<OpenedPack> Open(std::span<const std::byte> resource);

// Writes a pack resource: the images in the given order (the first at offset
// 0), one record per image in the same order, the digest, the scramble.
// Reserved holds the image's length in bytes (for tools; the reader ignores it).
std::vector<std::byte> Build(const std::vector<std::pair<std::int32_t, std::vector<std::byte>>>& images);

// The bytes of one PNG file starting at `offset`: from its signature up to
// and including its IEND chunk, never beyond `limit`. When the chunks do not
// lead to an IEND inside the limit, everything up to the limit.
std::span<const std::byte> PngFileAt(std::span<const std::byte> body, std::size_t offset, std::size_t limit);

}  // namespace pngpack
}  // namespace vorn
