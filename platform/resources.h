#pragma once
// Resources carried inside an executable file.
//
// The build appends a small archive to the end of the launcher's ELF file:
//
//   [program bytes][resource blobs ...][index][trailer]
//
//   index   : u32 count, then per entry
//             u32 type, u8 named, (i32 id | u16 length + name bytes), u64 offset, u64 size
//   trailer : u64 archiveStart, u64 indexOffset, char magic[8] = "VORNRSC1"
//
// All integers are little-endian; offsets are absolute file offsets. The loader
// of the operating system ignores bytes after the program's segments, so the
// program runs unchanged. Every offset and size is checked against the file
// before it is used: a damaged archive is treated as no archive at all.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// Resource types, numbered as the classic executable resource types.
enum class ResourceType : std::uint32_t { String = 6, RcData = 10 };

// A resource is found by type and either an integer id or a name (names
// compare without regard to ASCII letter case).
struct ResourceKey {
    ResourceType type = ResourceType::RcData;
    std::variant<std::int32_t, std::string> name;

    bool operator==(const ResourceKey& other) const;
};

// A resource's bytes: its own, or a view into the mapped file it lies in
// (the launcher's own resources are read that way, without a copy).
class ResourceBytes {
public:
    ResourceBytes() = default;
    ResourceBytes(std::vector<std::byte> owned) : owned_(std::move(owned)), bytes_(owned_) {}  // NOLINT: implicit
    // `bytes` lie in memory that `keeper` keeps.
    ResourceBytes(std::span<const std::byte> bytes, std::shared_ptr<const void> keeper)
        : keeper_(std::move(keeper)), bytes_(bytes), view_(true) {}
    ResourceBytes(const ResourceBytes& other) { *this = other; }
    ResourceBytes& operator=(const ResourceBytes& other);
    ResourceBytes(ResourceBytes&& other) noexcept { *this = std::move(other); }
    ResourceBytes& operator=(ResourceBytes&& other) noexcept;

    const std::byte* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    auto begin() const { return bytes_.begin(); }
    auto end() const { return bytes_.end(); }
    operator std::span<const std::byte>() const { return bytes_; }                                 // NOLINT
    operator std::vector<std::byte>() const { return std::vector<std::byte>(begin(), end()); }  // NOLINT
    friend bool operator==(const ResourceBytes& a, const std::vector<std::byte>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::vector<std::byte> owned_;
    std::shared_ptr<const void> keeper_;
    std::span<const std::byte> bytes_;  // into owned_, or into what keeper_ keeps
    bool view_ = false;
};

class ResourceArchive {
public:
    struct Entry {
        ResourceKey key;
        ResourceBytes data;
    };

    ResourceArchive() = default;
    explicit ResourceArchive(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    // Reads the archive appended to `file`. Returns an empty archive when the
    // file has none or when it is damaged; nothing is read outside the file.
    static ResourceArchive ReadFrom(const std::filesystem::path& file);
    // The same, with the resources' bytes left in the mapped file where it
    // can be mapped (the file must not change while the archive lives).
    static ResourceArchive MapFrom(const std::filesystem::path& file);

    // Length of `fileBytes` without any appended archive (the program part).
    static std::size_t ProgramLength(std::span<const std::byte> fileBytes);

    // Parses an archive from the whole bytes of a file.
    static ResourceArchive Parse(std::span<const std::byte> fileBytes);

    const Entry* Find(const ResourceKey& key) const;
    const Entry* Find(ResourceType type, std::int32_t id) const { return Find({type, id}); }
    const Entry* Find(ResourceType type, const std::string& name) const { return Find({type, name}); }

    // Adds or replaces a resource.
    void Put(ResourceKey key, std::vector<std::byte> data);
    // Drops a resource; false when there was none.
    bool Remove(const ResourceKey& key);

    const std::vector<Entry>& Entries() const { return entries_; }

    // Serialises the archive so that it can be appended to a program of
    // `programLength` bytes.
    std::vector<std::byte> Serialise(std::uint64_t programLength) const;

    // Rewrites `file` as its program part followed by this archive. The new
    // content goes to a temporary file beside it, which then replaces the file
    // (keeping its permission bits), so a failure never leaves half a file.
    void WriteInto(const std::filesystem::path& file) const;

private:
    std::vector<Entry> entries_;
};

// The file the running program was loaded from, where its resources are.
std::filesystem::path ExecutableImage();

// The resources of the running executable (read once from ExecutableImage()).
const ResourceArchive& ExecutableResources();

// Replaces the resources that ExecutableResources() returns (tests, tools).
void SetExecutableResources(ResourceArchive archive);

// Convenience lookups in the running executable.
std::optional<std::span<const std::byte>> FindRcData(std::int32_t id);
std::optional<std::span<const std::byte>> FindRcData(const std::string& name);

// A string of the string table, as UTF-8; empty when there is none.
std::string LoadStringResource(std::int32_t id);

}  // namespace platform
