/*
 * Keeps an archive of resources behind the program bytes of a file: first the resource data, then
 * an index, then a fixed trailer that leads back to both. Reading starts from the trailer at the
 * file's end, and ParseTail turns the index into entries that either view shared memory or own
 * copies. Writing goes the other way: WriteInto keeps the program part, appends what Serialise
 * builds for exactly that length, and replaces the file through AtomicFile. The running program's
 * archive is loaded once under a mutex and then serves the lookups at the end. Input that fails a
 * check while parsing yields an empty archive, not an exception.
 */
#include "platform/resources.h"

#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/mapped_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace platform {
namespace {

constexpr char kMagic[8] = {'V', 'O', 'R', 'N', 'R', 'S', 'C', '1'};
// Two 64-bit offsets and the 8 magic bytes: 8 + 8 + 8.
constexpr std::size_t kTrailerSize = 24;

bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b) {
    // The sizes must be compared first, since std::equal is given no end for b and would run past
    // a shorter one.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Bounds-checked little-endian reader over a byte span.
class Reader {
public:
    Reader(std::span<const std::byte> bytes, std::size_t pos) : bytes_(bytes), pos_(pos) {}
    template <typename T>
    bool Read(T& out) {
        // Comparing the remaining bytes, rather than pos_ + sizeof(T), cannot wrap around, and
        // testing pos_ first keeps the subtraction from going below zero. On failure neither out
        // nor the position changes.
        if (pos_ > bytes_.size() || bytes_.size() - pos_ < sizeof(T)) return false;
        // Built byte by byte, so the host's byte order does not matter: the bytes 34 12 read as
        // 0x1234.
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            v |= std::uint64_t(std::to_integer<std::uint8_t>(bytes_[pos_ + i])) << (8 * i);
        out = static_cast<T>(v);
        pos_ += sizeof(T);
        return true;
    }
    bool ReadText(std::size_t length, std::string& out) {
        if (pos_ > bytes_.size() || bytes_.size() - pos_ < length) return false;
        out.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
        pos_ += length;
        return true;
    }
    std::size_t Position() const { return pos_; }

private:
    std::span<const std::byte> bytes_;
    std::size_t pos_;
};

template <typename T>
void Append(std::vector<std::byte>& out, T value) {
    // A negative id is sign-extended here, but only its low sizeof(T) bytes are stored: -1 as
    // int32 becomes four ff bytes, which Reader::Read turns back into -1.
    auto v = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(std::byte((v >> (8 * i)) & 0xff));
}

// Both offsets count from the start of the file, not from the start of the archive.
struct Trailer {
    std::uint64_t archiveStart = 0;
    std::uint64_t indexOffset = 0;
};

// The trailer in the last kTrailerSize bytes of a file of `fileSize` bytes.
std::optional<Trailer> ReadTrailer(std::span<const std::byte> last, std::uint64_t fileSize) {
    if (last.size() != kTrailerSize || fileSize < kTrailerSize) return std::nullopt;
    if (std::memcmp(last.data() + 16, kMagic, sizeof kMagic) != 0) return std::nullopt;
    Reader r(last, 0);
    Trailer t;
    r.Read(t.archiveStart);
    r.Read(t.indexOffset);
    // Establishes archiveStart <= indexOffset <= fileSize - kTrailerSize. The unsigned
    // subtractions in ParseTail and ReadFrom rely on this order.
    if (t.archiveStart > t.indexOffset || t.indexOffset > fileSize - kTrailerSize) return std::nullopt;
    return t;
}

std::optional<Trailer> ReadTrailer(std::span<const std::byte> file) {
    if (file.size() < kTrailerSize) return std::nullopt;
    return ReadTrailer(file.last(kTrailerSize), file.size());
}

// Parses the archive from `tail`, the bytes of a file from offset `tailStart`
// to its end; the archive's absolute offsets must all lie within it. With a
// `keeper` of `tail`'s memory the resources are views into it, else copies.
ResourceArchive ParseTail(std::span<const std::byte> tail, std::uint64_t tailStart,
                          const std::shared_ptr<const void>& keeper) {
    if (tail.size() < kTrailerSize) return {};
    const std::uint64_t fileSize = tailStart + tail.size();
    auto trailer = ReadTrailer(tail.last(kTrailerSize), fileSize);
    // A tail that begins after the archive does cannot resolve its offsets; below, tailStart is
    // subtracted from them.
    if (!trailer || trailer->archiveStart < tailStart) return {};
    const std::uint64_t indexEnd = fileSize - kTrailerSize;
    // The reader's span ends where the trailer begins, so an index that claims too many entries
    // fails there instead of taking trailer bytes for entries.
    Reader r(tail.first(indexEnd - tailStart), trailer->indexOffset - tailStart);
    std::uint32_t count = 0;
    if (!r.Read(count)) return {};
    std::vector<ResourceArchive::Entry> entries;
    // Nothing is reserved from count, so a huge number in a damaged file ends at the first failed
    // Read and not in a huge allocation. One bad entry discards the whole archive.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t type = 0;
        std::uint8_t named = 0;
        ResourceKey key;
        if (!r.Read(type) || !r.Read(named)) return {};
        key.type = static_cast<ResourceType>(type);
        if (named) {
            std::uint16_t length = 0;
            std::string name;
            if (!r.Read(length) || !r.ReadText(length, name)) return {};
            key.name = name;
        } else {
            std::int32_t id = 0;
            if (!r.Read(id)) return {};
            key.name = id;
        }
        std::uint64_t offset = 0, size = 0;
        if (!r.Read(offset) || !r.Read(size)) return {};
        // The data must lie between archiveStart and the index. The size is compared with the room
        // left so that offset + size cannot overflow: with the index at 1500, offset 1400 allows
        // size 100 but not 101.
        if (offset < trailer->archiveStart || offset > trailer->indexOffset ||
            size > trailer->indexOffset - offset)
            return {};
        auto blob = tail.subspan(offset - tailStart, size);
        entries.push_back({std::move(key), keeper ? ResourceBytes(blob, keeper)
                                                  : ResourceBytes(std::vector<std::byte>(blob.begin(), blob.end()))});
    }
    return ResourceArchive(std::move(entries));
}

// Reads exactly `size` bytes at `offset`; false on an error or a short file.
bool ReadExactlyAt(std::ifstream& in, std::uint64_t offset, std::byte* data, std::size_t size) {
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size));
    return in.good() && static_cast<std::size_t>(in.gcount()) == size;
}

// The file's bytes, or none when it cannot be read (a missing archive).
std::vector<std::byte> ReadWholeFile(const std::filesystem::path& file) {
    try {
        return ReadFileBytes(file);
    } catch (const std::runtime_error&) {
        return {};
    }
}

std::mutex& ExecutableMutex() {
    static std::mutex m;
    return m;
}
std::optional<ResourceArchive>& ExecutableArchive() {
    static std::optional<ResourceArchive> archive;
    return archive;
}

}  // namespace

bool ResourceKey::operator==(const ResourceKey& other) const {
    // Keys with a number never equal keys with a text, and the std::get calls below cannot meet
    // the wrong alternative.
    if (type != other.type || name.index() != other.name.index()) return false;
    if (auto* id = std::get_if<std::int32_t>(&name)) return *id == std::get<std::int32_t>(other.name);
    return EqualsIgnoringAsciiCase(std::get<std::string>(name), std::get<std::string>(other.name));
}

ResourceArchive ResourceArchive::ReadFrom(const std::filesystem::path& file) {
    // Only the archive at the end is read: the program part before it is
    // many MiB, and the launcher reads its own resources on every start.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in || !in.seekg(0, std::ios::end)) return {};
    const auto end = in.tellg();
    if (end < 0) return {};
    const auto fileSize = static_cast<std::uint64_t>(end);
    if (fileSize < kTrailerSize) return {};
    std::array<std::byte, kTrailerSize> last{};
    // The trailer is read on its own first because it alone tells where the archive, and so the
    // larger read, begins.
    if (!ReadExactlyAt(in, fileSize - kTrailerSize, last.data(), last.size())) return {};
    const auto trailer = ReadTrailer(last, fileSize);
    if (!trailer) return {};
    // One buffer for the whole tail; the resources are views into it.
    auto tail = std::make_shared<std::vector<std::byte>>(static_cast<std::size_t>(fileSize - trailer->archiveStart));
    if (!ReadExactlyAt(in, trailer->archiveStart, tail->data(), tail->size())) return {};
    // Passing the buffer as keeper lets the entries hold on to it after this function returns.
    return ParseTail(*tail, trailer->archiveStart, tail);
}

ResourceArchive ResourceArchive::MapFrom(const std::filesystem::path& file) {
    const std::shared_ptr<const MappedFile> mapped = MappedFile::Map(file);
    if (!mapped) return ReadFrom(file);
    // The mapping covers the file from its first byte, so tailStart is 0 and the stored offsets
    // apply unchanged.
    return ParseTail(mapped->Bytes(), 0, mapped);
}

std::size_t ResourceArchive::ProgramLength(std::span<const std::byte> fileBytes) {
    auto trailer = ReadTrailer(fileBytes);
    // Without a trailer the whole file counts as program, so a first archive is appended to it;
    // with one, the old archive is left out of the length and gets replaced.
    return trailer ? static_cast<std::size_t>(trailer->archiveStart) : fileBytes.size();
}

// Without a keeper the entries copy their data, so the caller's bytes may go away afterwards.
ResourceArchive ResourceArchive::Parse(std::span<const std::byte> file) { return ParseTail(file, 0, nullptr); }

ResourceBytes& ResourceBytes::operator=(const ResourceBytes& other) {
    if (this == &other) return *this;
    keeper_ = other.keeper_;
    view_ = other.view_;
    owned_ = view_ ? std::vector<std::byte>() : other.owned_;
    // Owned data needs a span over this object's own copy; taking over other.bytes_ would leave it
    // pointing into the other object's buffer. A view shares the memory and its keeper instead.
    bytes_ = view_ ? other.bytes_ : std::span<const std::byte>(owned_);
    return *this;
}

ResourceBytes& ResourceBytes::operator=(ResourceBytes&& other) noexcept {
    if (this == &other) return *this;
    keeper_ = std::move(other.keeper_);
    view_ = other.view_;
    owned_ = std::move(other.owned_);  // the buffer moves with it
    bytes_ = view_ ? other.bytes_ : std::span<const std::byte>(owned_);
    other.owned_.clear();
    // The buffer now belongs to this object, so the source is left empty instead of keeping a span
    // into it.
    other.bytes_ = {};
    other.view_ = false;
    return *this;
}

const ResourceArchive::Entry* ResourceArchive::Find(const ResourceKey& key) const {
    // The first match wins if a parsed archive repeats a key. The returned pointer goes into
    // entries_, so a later Put or Remove can invalidate it.
    for (const auto& e : entries_)
        if (e.key == key) return &e;
    return nullptr;
}

void ResourceArchive::Put(ResourceKey key, std::vector<std::byte> data) {
    for (auto& e : entries_) {
        if (e.key == key) {
            // Replacing in place keeps the entry's position and the spelling of its existing name,
            // even if the new key differs in case.
            e.data = std::move(data);
            return;
        }
    }
    entries_.push_back({std::move(key), std::move(data)});
}

bool ResourceArchive::Remove(const ResourceKey& key) {
    const auto before = entries_.size();
    // Erases every entry with an equal key, so a repeated one does not resurface in Find.
    std::erase_if(entries_, [&](const Entry& e) { return e.key == key; });
    return entries_.size() != before;
}

std::vector<std::byte> ResourceArchive::Serialise(std::uint64_t programLength) const {
    std::vector<std::byte> out;
    std::vector<std::uint64_t> offsets;
    for (const auto& e : entries_) {
        // Offsets are absolute: behind a program of 1000 bytes, data of 10 and 20 bytes starts at
        // 1000 and 1010, and the index follows at 1030.
        offsets.push_back(programLength + out.size());
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    const std::uint64_t indexOffset = programLength + out.size();
    Append<std::uint32_t>(out, entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const auto& e = entries_[i];
        Append<std::uint32_t>(out, static_cast<std::uint32_t>(e.key.type));
        if (auto* id = std::get_if<std::int32_t>(&e.key.name)) {
            Append<std::uint8_t>(out, 0);
            Append<std::int32_t>(out, *id);
        } else {
            const auto& name = std::get<std::string>(e.key.name);
            // The index stores the length in 16 bits; a longer name would be cut there and shift
            // everything read after it.
            if (name.size() > 0xffff) throw std::length_error("resource name too long");
            Append<std::uint8_t>(out, 1);
            Append<std::uint16_t>(out, name.size());
            for (char c : name) out.push_back(std::byte(c));
        }
        Append<std::uint64_t>(out, offsets[i]);
        Append<std::uint64_t>(out, e.data.size());
    }
    // The order must match ReadTrailer: archive start, index offset, magic.
    Append<std::uint64_t>(out, programLength);
    Append<std::uint64_t>(out, indexOffset);
    for (char c : kMagic) out.push_back(std::byte(c));
    return out;
}

void ResourceArchive::WriteInto(const std::filesystem::path& file) const {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) throw std::runtime_error("cannot read " + file.string());
    const auto bytes = ReadWholeFile(file);
    const std::size_t programLength = ProgramLength(bytes);
    // The offsets are computed for this programLength, so the result is valid only directly behind
    // that many bytes.
    const auto archive = Serialise(programLength);

    const auto permissions = std::filesystem::status(file, ec).permissions();
    if (ec) throw std::runtime_error("cannot stat " + file.string());
    // The replacement is a new file, so the old permission bits are passed on; otherwise an
    // executable would lose its execute bits.
    AtomicFile out(file, {.mode = static_cast<unsigned>(permissions & std::filesystem::perms::mask)});
    out.Write(bytes.data(), programLength);
    out.Write(archive.data(), archive.size());
    // The results of both writes can be ignored because Commit reports the first failure and then
    // leaves the target alone.
    if (const int error = out.Commit(); error != 0)
        throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(error));
}

// Loaded on the first call and kept, so later changes to the file on disk go unnoticed.
const ResourceArchive& ExecutableResources() {
    std::lock_guard lock(ExecutableMutex());
    auto& archive = ExecutableArchive();
    // Mapped: the launcher's pictures, font and module are read from the
    // file only as they are used, and never copied as a whole.
    if (!archive) archive = ResourceArchive::MapFrom(ExecutableImage());
    return *archive;
}

void SetExecutableResources(ResourceArchive archive) {
    std::lock_guard lock(ExecutableMutex());
    // Assigns into the same object that ExecutableResources hands out, so entries and spans
    // obtained before this call must not be used after it.
    ExecutableArchive() = std::move(archive);
}

// None means there is no such resource, while a resource without data gives an empty span. The
// span points into the archive's memory and is not a copy.
std::optional<std::span<const std::byte>> FindRcData(std::int32_t id) {
    if (auto* e = ExecutableResources().Find(ResourceType::RcData, id)) return std::span<const std::byte>(e->data);
    return std::nullopt;
}

std::optional<std::span<const std::byte>> FindRcData(const std::string& name) {
    if (auto* e = ExecutableResources().Find(ResourceType::RcData, name)) return std::span<const std::byte>(e->data);
    return std::nullopt;
}

std::string LoadStringResource(std::int32_t id) {
    auto* e = ExecutableResources().Find(ResourceType::String, id);
    // A missing text and an empty one look the same to the caller.
    if (!e) return {};
    // The length comes from the entry, so the stored text needs no terminating zero.
    return std::string(reinterpret_cast<const char*>(e->data.data()), e->data.size());
}

}  // namespace platform
