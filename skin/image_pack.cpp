#include "skin/image_pack.h"

#include "skin/png_codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/failure.h"
#include "platform/resources.h"
#include "platform/sha1.h"

namespace vorn {
namespace pngpack {
namespace {

using Digest = std::array<std::byte, kTrailerSize>;

Digest Sha1(std::span<const std::byte> data) {
    static_assert(kTrailerSize == std::tuple_size_v<platform::Sha1Digest>);  // SHA-1's length
    return platform::Sha1(data);
}

std::uint32_t ReadLe32(const std::byte* p) {
    return std::to_integer<std::uint32_t>(p[0]) | std::to_integer<std::uint32_t>(p[1]) << 8 |
           std::to_integer<std::uint32_t>(p[2]) << 16 | std::to_integer<std::uint32_t>(p[3]) << 24;
}

std::uint32_t ReadBe32(const std::byte* p) {
    return std::to_integer<std::uint32_t>(p[0]) << 24 | std::to_integer<std::uint32_t>(p[1]) << 16 |
           std::to_integer<std::uint32_t>(p[2]) << 8 | std::to_integer<std::uint32_t>(p[3]);
}

void AppendLe32(std::vector<std::byte>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::byte>((v >> shift) & 0xFF));
}

// XORs `from` with the key repeated and writes the result to `to` (of the
// same size; the two may be the same bytes). Eight bytes at a time: the key
// repeats every 40 bytes in whole words, and the pack is unscrambled on every
// start, before the skin shows.
void Scramble(std::span<const std::byte> from, std::span<std::byte> to, const Digest& key) {
    constexpr std::size_t kWords = 5, kPeriod = kWords * sizeof(std::uint64_t);  // lcm(20, 8) bytes
    static_assert(kPeriod % kTrailerSize == 0);
    std::array<std::byte, kPeriod> repeated{};
    for (std::size_t i = 0; i < kPeriod; ++i) repeated[i] = key[i % key.size()];
    std::uint64_t words[kWords];
    std::memcpy(words, repeated.data(), kPeriod);
    const std::size_t whole = from.size() / kPeriod * kPeriod;
    for (std::size_t start = 0; start < whole; start += kPeriod) {
        std::uint64_t block[kWords];
        std::memcpy(block, from.data() + start, kPeriod);
        for (std::size_t w = 0; w < kWords; ++w) block[w] ^= words[w];
        std::memcpy(to.data() + start, block, kPeriod);
    }
    for (std::size_t i = whole; i < from.size(); ++i) to[i] = from[i] ^ repeated[i - whole];
}

}  // namespace

std::optional<OpenedPack> Open(std::span<const std::byte> resource) {
    if (resource.size() < kTrailerSize + kEntrySize) return std::nullopt;
    const std::size_t bodySize = resource.size() - kTrailerSize;
    Digest trailer{};
    std::memcpy(trailer.data(), resource.data() + bodySize, kTrailerSize);

    OpenedPack pack;
    pack.body.resize(bodySize);
    Scramble(resource.first(bodySize), pack.body, trailer);
    if (Sha1(pack.body) != trailer) return std::nullopt;

    // Walk the index from the end; the record with offset 0 closes it. Every
    // record lies inside the body, so nothing before its start is read.
    std::size_t recordStart = bodySize;
    for (;;) {
        if (recordStart < kEntrySize) return std::nullopt;
        recordStart -= kEntrySize;
        const std::byte* p = pack.body.data() + recordStart;
        ImagePack::TEntry entry{static_cast<std::int32_t>(ReadLe32(p)), ReadLe32(p + 4), ReadLe32(p + 8)};
        pack.entries.push_back(entry);
        if (entry.Offset == 0) break;
    }
    // The images lie in front of the index.
    const std::size_t imagesEnd = recordStart;
    for (const auto& entry : pack.entries)
        if (entry.Offset >= imagesEnd) return std::nullopt;
    return pack;
}

std::vector<std::byte> Build(const std::vector<std::pair<std::int32_t, std::vector<std::byte>>>& images) {
    std::vector<std::byte> out;
    std::vector<ImagePack::TEntry> records;
    for (const auto& [id, png] : images) {
        records.push_back({id, static_cast<std::uint32_t>(png.size()), static_cast<std::uint32_t>(out.size())});
        out.insert(out.end(), png.begin(), png.end());
    }
    for (const auto& r : records) {
        AppendLe32(out, static_cast<std::uint32_t>(r.Id));
        AppendLe32(out, r.Reserved);
        AppendLe32(out, r.Offset);
    }
    const Digest digest = Sha1(out);
    Scramble(out, out, digest);
    out.insert(out.end(), digest.begin(), digest.end());
    return out;
}

std::span<const std::byte> PngFileAt(std::span<const std::byte> body, std::size_t offset, std::size_t limit) {
    limit = std::min(limit, body.size());
    if (offset >= limit) return {};
    const std::span<const std::byte> rest = body.subspan(offset, limit - offset);
    constexpr std::size_t kSignature = 8;
    std::size_t pos = kSignature;
    while (pos + 12 <= rest.size()) {
        const std::uint32_t length = ReadBe32(rest.data() + pos);
        const bool iend = std::memcmp(rest.data() + pos + 4, "IEND", 4) == 0;
        if (length > rest.size() - pos - 12) break;
        pos += 12 + length;
        if (iend) return rest.first(pos);
    }
    return rest;
}

}  // namespace pngpack

ImagePack::ImagePack(std::optional<std::int32_t> resourceId) { Load(resourceId); }

void ImagePack::Load(std::optional<std::int32_t> resourceId) {
    if (!resourceId) return;
    body_.clear();
    entries_.clear();
    // The skin cannot be drawn without it: the build cannot run, and says nothing.
    const auto resource = platform::FindRcData(*resourceId);
    if (!resource) throw Failure(FailureReach::Build);
    auto opened = pngpack::Open(*resource);
    if (!opened) throw Failure(FailureReach::Build);
    body_ = std::move(opened->body);
    entries_ = std::move(opened->entries);
}

std::span<const std::byte> ImagePack::ImageBytes(std::int32_t number) const {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [number](const TEntry& e) { return e.Id == number; });
    if (found == entries_.end()) throw std::runtime_error("No such image!");
    // The decoder gets the image's own bytes only; the index and anything
    // after the body stay out of its reach.
    const std::size_t indexStart = body_.size() - entries_.size() * pngpack::kEntrySize;
    return pngpack::PngFileAt(body_, found->Offset, indexStart);
}

void ImagePack::GetImage(std::int32_t number, Image& image) const {
    const auto png = ImageBytes(number);
    try {
        image = DecodePng(png);
    } catch (const std::runtime_error&) {
        throw std::runtime_error("PNG image at offset " + std::to_string(png.data() - body_.data()) +
                                 " cannot be decoded");
    }
}

}  // namespace vorn
