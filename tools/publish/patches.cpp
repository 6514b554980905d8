/*
 * Makes zstd patches between two contents of a file and keeps the earlier contents they start
 * from, all below the server folder. A content enters the store through Keep as a compressed
 * object named by its MD5, comes back unpacked and checked through Content, and then serves
 * WritePatch as its reference. The two prune functions delete what their `keep` sets do not name,
 * so they must run after the new list is settled. The store holds no state besides its folder
 * path: the file names are the whole index.
 */
#include "tools/publish/patches.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/bzip2.h"
#include "platform/files.h"
#include "platform/md5.h"
#include "platform/zstd.h"
#include "tools/publish/publish_error.h"

namespace vorn::publish {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHistoryFolder = ".vorn-history";
constexpr const char* kPatchFolder = "patches";
constexpr const char* kBzip2Suffix = ".bz2";
constexpr const char* kZstdSuffix = ".zst";

struct FreeCCtx {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

// zstd returns its errors inside the size_t result, so each call's result has to pass through here
// before it is used as a number.
void Check(std::size_t result, const char* call) {
    if (ZSTD_isError(result)) throw PublishError(std::string(call) + " failed: " + ZSTD_getErrorName(result));
}

// Upper-case digits do not match, so pruning leaves files with such names alone.
bool IsHexName(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

// PruneUnlistedPatches recognises files by this exact form, so the two must change together.
fs::path PatchPath(const fs::path& outDir, const std::string& baseHex, const std::string& hashHex) {
    return outDir / kPatchFolder / (baseHex + "-" + hashHex + ".zst");
}

// Both spans are read in place until the frame is finished, so the caller must keep their memory
// alive throughout. The settings have to be made before the first compression call starts the
// frame.
std::int64_t WritePatch(std::span<const std::byte> base, std::span<const std::byte> content, const fs::path& patch,
                        unsigned workers) {
    std::error_code ec;
    fs::create_directories(patch.parent_path(), ec);
    if (ec) throw PublishError("cannot create folder " + patch.parent_path().string() + ": " + ec.message());
    const std::unique_ptr<ZSTD_CCtx, FreeCCtx> context(ZSTD_createCCtx());
    if (!context) throw PublishError("ZSTD_createCCtx failed");
    ZSTD_CCtx* c = context.get();
    const int windowLog = platform::ZstdPatchWindowLogFor(static_cast<std::int64_t>(base.size()),
                                                          static_cast<std::int64_t>(content.size()));
    // Level 19's match finder cycles over 2^23 bytes: a longer window needs
    // long-distance matching to find the reference's far matches.
    constexpr int kLevel19CycleLog = 23;
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 19), "ZSTD_c_compressionLevel");
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, windowLog), "ZSTD_c_windowLog");
    // A window log of 23 (8 MiB) leaves long-distance matching at the library's default; 24
    // switches it on.
    if (windowLog > kLevel19CycleLog)
        Check(ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1), "ZSTD_c_enableLongDistanceMatching");
    // The frame then ends with a checksum of the content, by which a decoder can notice that it
    // unpacked against the wrong base.
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1), "ZSTD_c_checksumFlag");
    // Even one worker: the library's worker path keeps the long-distance
    // matches that its single-threaded one loses at this level.
    if (platform::ZstdHasWorkers())
        Check(ZSTD_CCtx_setParameter(c, ZSTD_c_nbWorkers, static_cast<int>(std::max(workers, 1u))),
              "ZSTD_c_nbWorkers");
    // The pledged size goes into the frame header, and compression fails if the input turns out to
    // have another length.
    Check(ZSTD_CCtx_setPledgedSrcSize(c, content.size()), "ZSTD_CCtx_setPledgedSrcSize");
    // The prefix holds for the next frame only and is referenced, not copied.
    Check(ZSTD_CCtx_refPrefix(c, base.data(), base.size()), "ZSTD_CCtx_refPrefix");

    // The bytes reach the patch's own name only with Commit. MakePatch takes any non-empty file of
    // that name for a finished patch, so a partial one must never appear there.
    platform::AtomicFile out(patch);
    if (!out.IsOpen())
        throw PublishError("cannot create " + out.TemporaryPath().string() + ": " + std::strerror(out.Error()));
    std::vector<char> buffer(ZSTD_CStreamOutSize());
    ZSTD_inBuffer in{content.data(), content.size(), 0};
    std::int64_t written = 0;
    // All input is offered at once with ZSTD_e_end, and the result is what the library still has
    // to flush. The last call may produce bytes too, so each chunk is written before the test for
    // 0. Empty content also yields a complete frame.
    for (;;) {
        ZSTD_outBuffer chunk{buffer.data(), buffer.size(), 0};
        const std::size_t left = ZSTD_compressStream2(c, &chunk, &in, ZSTD_e_end);
        Check(left, "ZSTD_compressStream2");
        if (!out.Write(buffer.data(), chunk.pos))
            throw PublishError("cannot write " + out.TemporaryPath().string() + ": " + std::strerror(out.Error()));
        written += static_cast<std::int64_t>(chunk.pos);
        if (left == 0) break;
    }
    if (const int error = out.Commit(); error != 0)
        throw PublishError("cannot move " + out.TemporaryPath().string() + " to " + patch.string() + ": " +
                           std::strerror(error));
    return written;
}

HistoryStore::HistoryStore(fs::path outDir) : folder_(std::move(outDir) / kHistoryFolder) {}

fs::path HistoryStore::Path(const std::string& md5Hex, const char* suffix) const {
    return folder_ / (md5Hex + suffix);
}

void HistoryStore::Keep(const std::string& md5Hex, const fs::path& object) const {
    const bool zstd = object.extension() == kZstdSuffix;
    const fs::path kept = Path(md5Hex, zstd ? kZstdSuffix : kBzip2Suffix);
    std::error_code ec;
    // One form of a content is enough, so a bzip2 copy already kept also stops a zstd one from
    // being added.
    if (fs::exists(kept, ec) || fs::exists(Path(md5Hex, zstd ? kBzip2Suffix : kZstdSuffix), ec)) return;
    fs::create_directories(folder_, ec);
    if (ec) throw PublishError("cannot create folder " + folder_.string() + ": " + ec.message());
    // A link where the file system allows one, else a copy: either way a
    // name of its own that the object's replacement leaves alone.
    fs::create_hard_link(object, kept, ec);
    // A failed link is no error in itself, for example where the file system has no hard links;
    // the object's bytes are copied instead.
    if (ec) {
        const std::string content = [&] {
            const std::vector<std::byte> bytes = platform::ReadFileBytes(object);
            return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }();
        platform::ReplaceFile(kept, content);
    }
}

std::optional<std::string> HistoryStore::Content(const std::string& md5Hex) const {
    std::optional<std::string> content;
    // Keep adds no second form of a content, so the first file found decides and the loop ends
    // with it.
    for (const bool zstd : {true, false}) {
        const char* suffix = zstd ? kZstdSuffix : kBzip2Suffix;
        std::error_code ec;
        if (!fs::exists(Path(md5Hex, suffix), ec)) continue;
        std::vector<std::byte> object;
        try {
            object = platform::ReadFileBytes(Path(md5Hex, suffix));
        } catch (const std::runtime_error&) {
            // An unreadable object counts as a missing one: the caller gets no content and can go
            // on without this patch.
            return std::nullopt;
        }
        const std::string_view bytes(reinterpret_cast<const char*>(object.data()), object.size());
        content = zstd ? platform::ZstdDecompressBuffer(bytes) : platform::Bzip2DecompressBuffer(bytes);
        break;
    }
    if (!content) return std::nullopt;
    platform::Md5 digest;
    platform::Md5Digest value{};
    // The name is the MD5 of the unpacked content, not of the stored object, so the check comes
    // after decompression. It matters because a patch made from a damaged base would not fit what
    // players have.
    if (!digest.Update(content->data(), content->size()) || !digest.Final(value) || platform::ToHex(value) != md5Hex)
        return std::nullopt;
    return content;
}

std::size_t HistoryStore::Prune(const std::set<std::string>& keep) const {
    std::size_t removed = 0;
    std::error_code ec;
    // A folder that does not exist sets `ec` at once, so the loop is skipped and the result is 0.
    // An error while iterating ends the pass early.
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        const bool kept = name.extension() == kBzip2Suffix || name.extension() == kZstdSuffix;
        // `keep` holds bare digests, so the stem is compared without its suffix. Files of any
        // other form stay.
        if (!kept || !IsHexName(name.stem().string()) || keep.count(name.stem().string()))
            continue;
        std::error_code removeError;
        // A file that cannot be removed is left and not counted, and the pass goes on to the next
        // one.
        if (fs::remove(it->path(), removeError)) ++removed;
    }
    return removed;
}

std::size_t PruneUnlistedPatches(const fs::path& outDir, const std::set<std::string>& keep) {
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(outDir / kPatchFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The name has 69 characters: the base's digest at 0 to 31, "-" at 32, the new content's
        // digest at 33 to 64 and ".zst" at 65 to 68.
        const bool patchName = name.size() == 32 + 1 + 32 + 4 && name[32] == '-' && name.ends_with(".zst") &&
                               IsHexName(name.substr(0, 32)) && IsHexName(name.substr(33, 32));
        // Here `keep` holds whole file names, unlike the bare digests that HistoryStore::Prune
        // takes.
        if (!patchName || keep.count(name)) continue;
        std::error_code removeError;
        if (fs::remove(it->path(), removeError)) ++removed;
    }
    return removed;
}

}  // namespace vorn::publish
