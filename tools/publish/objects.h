#pragma once
// Digests and objects of game files: a bzip2 object for every launcher and
// a zstd object beside it for the launchers that know it, streamed in blocks
// so that a file of any size needs only a few MiB of memory besides the
// compressors' own.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vorn::publish {

struct ZstdObjectInfo {
    std::int64_t size = 0;  // length of the zstd frame
    std::string md5Hex;     // of the frame's bytes
};

struct ObjectInfo {
    std::string md5Hex;            // of the unpacked file
    std::int64_t objectSize = 0;   // length of the bzip2 stream
    std::int64_t unpackedSize = 0; // length of the file it unpacks to
    ZstdObjectInfo zstd;
};

// The zstd objects' level, as `zstd -19`, and the level's own window (at
// most 8 MiB): a launcher decodes each object in a window of that size.

// MD5 of a file as 32 lower-case hex digits; `size`, when given, receives
// the number of bytes digested. Throws PublishError.
std::string Md5OfFile(const std::filesystem::path& file, std::int64_t* size = nullptr);

inline constexpr int ZstdObjectLevel = 19;

// Files from this size on are large: their zstd objects and their patches are
// compressed on worker threads of their own, since a level 19 compression of
// one on a single core outlasts all the small files together.
inline constexpr std::int64_t LargeFileBytes = 32 * 1024 * 1024;

// Compresses `source` in one read into its two objects: `object` (bzip2,
// 900 k blocks, like `bzip2 -9`) and `zstdObject` (ZstdObjectLevel),
// digesting the source and the zstd frame on the way. Each object appears
// atomically: it is written beside its place and renamed, its folders
// created as needed. Throws PublishError.
ObjectInfo WriteObjects(const std::filesystem::path& source, const std::filesystem::path& object,
                        const std::filesystem::path& zstdObject);
// The zstd object alone, for content whose bzip2 object is already there.
ZstdObjectInfo WriteZstdObject(const std::filesystem::path& source, const std::filesystem::path& zstdObject);

// The objects one run writes, each beside its place under a name of its own
// that no host serves (its place with ".new" appended), until the run has
// made everything its list needs: they take their places together, right
// before the list does, so a run that fails on the way (a full disk, a
// folder it may not write) has replaced no object of the release being
// served. What has not taken its place is removed with the object.
class StagedObjects {
public:
    StagedObjects() = default;
    ~StagedObjects();
    StagedObjects(const StagedObjects&) = delete;
    StagedObjects& operator=(const StagedObjects&) = delete;

    // Where the new object for `place` is to be written. Safe to call from
    // several threads.
    std::filesystem::path StageFor(const std::filesystem::path& place);
    // Renames each staged object over its place, in the order they were
    // staged. Throws PublishError.
    void PutInPlace();

private:
    std::mutex mutex_;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> staged_;  // {staged, place}
};

// Where the objects of a "/"-separated relative path live under `outDir`.
std::filesystem::path ObjectPath(const std::filesystem::path& outDir, const std::string& slashPath);
std::filesystem::path ZstdObjectPath(const std::filesystem::path& outDir, const std::string& slashPath);

}  // namespace vorn::publish
