#pragma once
// One fetched object in, one verified file out.
//
// Compressed bytes go through three stages: unpacking (bzip2 or zstd, as the
// object's form says), an MD5 digest
// of what comes out, and a staged file in the folder of the final name. The
// file takes its final name only when the object's stream has ended and its
// digest matches; anything else (a damaged or cut stream, a write error, a
// kill) leaves whatever the final name held before. The pipeline knows
// nothing of HTTP: whoever receives the bytes feeds them in. All state of an
// object lives in its pipeline, so that several can run side by side.
#include <bzlib.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/entry.h"
#include "engine/unpack/digest_thread.h"
#include "platform/bzip2.h"
#include "platform/files.h"
#include "platform/mapped_file.h"
#include "platform/zstd.h"

namespace vorn {

// Free space that the writer keeps on the game folder's file system when an
// object's unpacked size is not known in advance, and the margin added to
// the unpacked sizes of a pass before it starts.
constexpr std::int64_t FreeSpaceReserve = 64 * 1024 * 1024;

// Where an object's content goes and what it must be.
struct ObjectTarget {
    std::string path;            // UTF-8, relative to the game folder, "\" or "/" separated
    Digest hash{};               // MD5 of the content
    std::int64_t unpacked = -1;  // the content's size; negative: not known
    bool markExecutable = true;  // a program (ELF or "#!") gets its execute bits
    ObjectForm form = ObjectForm::Bzip2;  // how the object is compressed
    // For a patch: the file (relative to the root, as `path`) whose content
    // it starts from, mapped while the patch is applied.
    std::string reference;
};

class ObjectPipeline {
public:
    enum class Step {
        NeedMore,     // every byte was taken; the object goes on in the next ones
        Ended,        // the object's stream ended; Finish settles the file
        NotObject,    // no stream of the object's form where it should start; ready to start again
        Corrupt,      // a damaged stream (bzStatus or zstdError tells how)
        TooLarge,     // the content grew beyond the target's unpacked size
        NoSpace,      // the file system is full, or would drop below the reserve
        WriteFailed,  // any other write error (error tells which)
    };
    struct Result {
        Step step = Step::NeedMore;
        std::size_t consumed = 0;  // input bytes taken by this call
        int bzStatus = BZ_OK;      // the latest bzip2 decompression status
        std::size_t zstdError = 0;  // the zstd error of a Corrupt zstd stream
        int error = 0;             // errno of NoSpace and WriteFailed
        std::size_t produced = 0;  // for a failed write: the unpacked bytes it was given
        std::size_t written = 0;   // and how many of them were written
    };
    enum class Verdict { Verified, Mismatch, NotCommitted };

    ObjectPipeline();
    ~ObjectPipeline();  // abandons an unfinished object
    ObjectPipeline(const ObjectPipeline&) = delete;
    ObjectPipeline& operator=(const ObjectPipeline&) = delete;

    // Starts an object: opens the folder of `target.path` beneath `root`
    // (never through a link) and a staged file in it. Returns 0 or the errno.
    // Throws InternalError when the digest or the stream cannot start.
    int Open(const platform::Folder& root, ObjectTarget target);
    bool IsOpen() const { return open_; }

    // Feeds compressed bytes. Stops at the end of the object's stream (the
    // rest belongs to the next object) or at the first failure; after a
    // failure other than NotObject the object is dead: Abandon it. A zstd
    // frame may ask for no larger window than the object's unpacked size
    // needs (platform::ZstdWindowLogFor).
    Result Feed(const char* data, std::size_t size);

    // After Step::Ended: a matching digest gives the file its final name;
    // otherwise (or when a patch's reference was cut while it was read:
    // Mismatch) it is removed. `error` holds the errno of NotCommitted.
    Verdict Finish(int& error);

    // Drops the object and removes its staged file.
    void Abandon();

    const ObjectTarget& Target() const { return target_; }
    std::uint64_t CompressedIn() const { return compressedIn_; }
    std::uint64_t UnpackedOut() const { return unpacked_; }

private:
    // One call of the object's decompression.
    struct Decoded {
        enum class State { Going, Ended, NotObject, Corrupt } state = State::Going;
        std::size_t consumed = 0;
        std::size_t produced = 0;
    };
    void StartStream();
    // After a patch: its reference and its window go.
    void ReleasePatch();
    Decoded Decode(const char* data, std::size_t size, char* out, std::size_t outSize, Result& r);
    // Where the next decoded bytes go, and how many fit.
    std::pair<char*, std::size_t> OutputBuffer();
    // Decoded bytes into the object's digest.
    void AddToDigest(const char* bytes, std::size_t size);

    ObjectTarget target_;
    platform::Bzip2Decompressor bzip2_;
    platform::ZstdDecompressor zstd_;
    std::shared_ptr<const platform::MappedFile> reference_;  // a patch's, until its frame has ended
    bool referenceCut_ = false;  // the reference was shortened while the patch read it: the patch fails
    std::uint64_t compressedIn_ = 0;
    Md5 digest_;
    // A large file's digest, taken beside the unpacking; made for the first
    // large file and kept for the next ones.
    std::unique_ptr<DigestThread> digestThread_;
    bool digestBeside_ = false;  // this object's digest is digestThread_'s
    platform::StagedFile sink_;
    std::vector<char> buffer_;
    std::uint64_t unpacked_ = 0;
    unsigned char head_[4] = {};  // the content's first bytes, to tell a program
    bool open_ = false;
};

// Removes staged files that a pass which was cut off left in `folders`
// (relative to `root`, walked without following links) and in `root`. With
// `parts`, the part files met there are added to it as {folder, leaf}
// (`root`'s folder is "").
std::size_t RemoveStaleStagedFiles(const platform::Folder& root, const std::vector<std::string>& folders,
                                   std::vector<std::pair<std::string, std::string>>* parts = nullptr);

}  // namespace vorn
