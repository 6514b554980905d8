#include "skin/image_pack.h"

#include <openssl/evp.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/failure.h"
#include "platform/resources.h"

namespace vorn {
namespace pngpack {
namespace {

using Digest = std::array<std::byte, kTrailerSize>;

struct MdContextDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

Digest Sha1(std::span<const std::byte> data) {
    std::unique_ptr<EVP_MD_CTX, MdContextDeleter> ctx(EVP_MD_CTX_new());
    Digest digest{};
    unsigned int length = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &length) != 1 ||
        length != digest.size())
        throw std::runtime_error("SHA-1 of the image pack failed");
    return digest;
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

void Scramble(std::span<std::byte> body, const Digest& key) {
    // Whole rounds of the key first, without a division per byte: the pack is
    // unscrambled on every start, before the skin shows.
    const std::size_t rounds = body.size() / key.size() * key.size();
    for (std::size_t start = 0; start < rounds; start += key.size())
        for (std::size_t k = 0; k < key.size(); ++k) body[start + k] ^= key[k];
    for (std::size_t i = rounds; i < body.size(); ++i) body[i] ^= key[i - rounds];
}

}  // namespace

std::optional<OpenedPack> Open(std::span<const std::byte> resource) {
    if (resource.size() < kTrailerSize + kEntrySize) return std::nullopt;
    const std::size_t bodySize = resource.size() - kTrailerSize;
    Digest trailer{};
    std::memcpy(trailer.data(), resource.data() + bodySize, kTrailerSize);

    OpenedPack pack;
    pack.body.assign(resource.begin(), resource.begin() + static_cast<std::ptrdiff_t>(bodySize));
    Scramble(pack.body, trailer);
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
    Scramble(out, digest);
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

void ImagePack::GetImage(std::int32_t number, QImage& image) const {
    const auto png = ImageBytes(number);
    QImage decoded;
    if (!decoded.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"))
        throw std::runtime_error("PNG image at offset " + std::to_string(png.data() - body_.data()) +
                                 " cannot be decoded");
    image = std::move(decoded);
}

}  // namespace vorn
