#pragma once
// zstd frames (libzstd): streaming compression and decompression with the
// library's context owned by one object each, and one-shot helpers for a
// buffer. The one wrapper of the library that the launcher, the publisher
// and the tests share. Failures come back as the library's error codes;
// callers say what failed in their own words.
#include <zstd.h>
#include <zstd_errors.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The largest window a frame may ask of the launcher (log2 of its bytes:
// 128 MiB, what `zstd --long` uses); what one object may ask is smaller
// still (ZstdWindowLogFor).
inline constexpr int ZstdLargestWindowLog = 27;

// The window an object of `unpacked` bytes may ask for: no more than its
// content needs, and never more than ZstdLargestWindowLog; a negative size
// (not known) may ask for the largest.
int ZstdWindowLogFor(std::int64_t unpacked);

// The window of a patch from a reference of `referenceSize` bytes to a
// content of `contentSize` bytes, as `zstd --patch-from` takes it: twice the
// larger rounded up to a power of two, so that every offset into the
// reference fits (at most 2 GiB). The launcher allows a patch no more.
int ZstdPatchWindowLogFor(std::int64_t referenceSize, std::int64_t contentSize);

// Whether `head` can be the start of a zstd frame (its magic number, as far
// as `head` goes). Skippable frames are not objects.
bool CouldStartZstdFrame(std::string_view head);

// A decompression of one frame after another, each bounded in its window.
class ZstdDecompressor {
public:
    ZstdDecompressor();
    ~ZstdDecompressor();
    ZstdDecompressor(const ZstdDecompressor&) = delete;
    ZstdDecompressor& operator=(const ZstdDecompressor&) = delete;

    // Starts a new frame whose window may be at most 2^windowLogMax bytes.
    // Returns 0 or the library's error code.
    std::size_t Start(int windowLogMax);
    // After Start: the frame is a patch from these bytes, which must stay in
    // place until the frame has ended. Returns 0 or the library's error code.
    std::size_t ReferTo(const void* reference, std::size_t size);
    // Gives back the memory of the last frame (a patch's window holds as much
    // as its content): the library keeps it for the next frame otherwise.
    void FreeMemory();

    struct Step {
        std::size_t consumed = 0;
        std::size_t produced = 0;
        bool frameEnded = false;  // the frame is decoded and every byte of it given out
        std::size_t error = 0;    // the library's error code (ZSTD_isError), or 0
    };
    // Decodes from `in` into `out`. After the frame's end no more input is taken.
    Step Run(const char* in, std::size_t inSize, char* out, std::size_t outSize);

    bool Valid() const { return context_ != nullptr; }

private:
    ZSTD_DCtx* context_;
};

// The library's name for an error code.
std::string ZstdErrorText(std::size_t code);
// Whether an error code says the bytes are no zstd frame at all.
bool ZstdIsNotAFrame(std::size_t code);

// Whether this build's libzstd compresses on worker threads. Without them
// level 19 finds few of a large file's matches far back in its reference
// (a 170 MB file's patch that is 5 MB on workers comes out at 37 MB).
bool ZstdHasWorkers();

// A compression of one frame: level and window as the caller sets them,
// the content's size written into the frame header, every block handed to a
// sink: void(const char* data, std::size_t size).
class ZstdCompressor {
public:
    // `windowLog` 0 leaves the level's own window; `contentSize` negative: not
    // known. `workers` 0 compresses on the calling thread; more, on as many
    // threads of the library where it has them (its frame is then the same
    // for any number of them, and as `zstd` writes it by default).
    ZstdCompressor(int level, int windowLog, std::int64_t contentSize, int workers = 0);
    ~ZstdCompressor();
    ZstdCompressor(const ZstdCompressor&) = delete;
    ZstdCompressor& operator=(const ZstdCompressor&) = delete;

    // 0, or the library's error code of the set-up.
    std::size_t InitStatus() const { return initStatus_; }

    // Compresses `size` bytes. Returns 0 or the library's error code.
    template <typename Sink>
    std::size_t Feed(const char* data, std::size_t size, Sink&& sink) {
        return Run(data, size, ZSTD_e_continue, sink);
    }
    // Ends the frame. Returns 0 or the library's error code.
    template <typename Sink>
    std::size_t Finish(Sink&& sink) {
        return Run(nullptr, 0, ZSTD_e_end, sink);
    }

private:
    template <typename Sink>
    std::size_t Run(const char* data, std::size_t size, ZSTD_EndDirective mode, Sink& sink) {
        if (initStatus_ != 0) return initStatus_;
        ZSTD_inBuffer in{data, size, 0};
        for (;;) {
            ZSTD_outBuffer out{output_.data(), output_.size(), 0};
            const std::size_t left = ZSTD_compressStream2(context_, &out, &in, mode);
            if (ZSTD_isError(left)) return left;
            if (out.pos) sink(output_.data(), out.pos);
            if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) return 0;
        }
    }

    ZSTD_CCtx* context_;
    std::size_t initStatus_ = 0;
    std::vector<char> output_;
};

// One frame of `source` at `level` (window as ZstdCompressor takes it).
// Nothing when the library fails.
std::optional<std::string> ZstdCompressBuffer(std::string_view source, int level, int windowLog = 0);

// The content of exactly one complete frame within `windowLogMax`; nothing
// for a damaged or cut frame, or one followed by other bytes.
std::optional<std::string> ZstdDecompressBuffer(std::string_view frame, int windowLogMax = ZstdLargestWindowLog);

}  // namespace platform
