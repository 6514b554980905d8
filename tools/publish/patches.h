#pragma once
// Patches from earlier releases, and the earlier contents they are made from.
//
// A patch turns one earlier content of a file into its current content: a
// zstd frame compressed with the earlier content as its reference prefix
// (what `zstd --patch-from=OLD` writes and reads). It lies, content-addressed,
// at `patches/<BASEHASH>-<HASH>.zst` in the server folder, so any static host
// or CDN serves it.
//
// The earlier contents live in the server folder's history store,
// `.vorn-history/<MD5>.zst` (or `.bz2`): when a file's content changes, its
// old zstd object (its bzip2 object where it has no sound zstd one) is linked
// there (a hard link, so it costs no copy and the object's own path can be
// replaced). The store keeps the contents that the list's patches
// start from, the next release's bases; the rest is dropped.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace vorn::publish {

// The most earlier releases `--patch-history` may name.
inline constexpr int MostPatchHistory = 16;

// Where the patch from the content `baseHex` to the content `hashHex` lives.
std::filesystem::path PatchPath(const std::filesystem::path& outDir, const std::string& baseHex,
                                const std::string& hashHex);

// Writes the patch from `base` to `content` at `patch` (atomically) and
// returns its size: level 19, a window that reaches over the whole of both,
// long-distance matching where the window outgrows the match finder, as
// `zstd -19 --patch-from` chooses them; on `workers` compression threads (at
// least one) where the library has them. Throws PublishError.
std::int64_t WritePatch(std::span<const std::byte> base, std::span<const std::byte> content,
                        const std::filesystem::path& patch, unsigned workers);

class HistoryStore {
public:
    explicit HistoryStore(std::filesystem::path outDir);

    // Keeps `object` (a zstd or bzip2 object, by its suffix, of the content
    // `md5Hex`) as that content's earlier version, unless the store has it.
    // Throws PublishError.
    void Keep(const std::string& md5Hex, const std::filesystem::path& object) const;
    // The content `md5Hex`, when the store has it whole and undamaged.
    std::optional<std::string> Content(const std::string& md5Hex) const;
    // Removes every content but `keep`; returns how many went.
    std::size_t Prune(const std::set<std::string>& keep) const;

private:
    std::filesystem::path Path(const std::string& md5Hex, const char* suffix) const;
    std::filesystem::path folder_;
};

// Removes the patches in `outDir` that `keep` (their file names) does not
// name; returns how many went. Only names of the patch form are touched.
std::size_t PruneUnlistedPatches(const std::filesystem::path& outDir, const std::set<std::string>& keep);

}  // namespace vorn::publish
