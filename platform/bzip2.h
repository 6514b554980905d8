#pragma once
// bzip2 streams (libbzip2): streaming compression and decompression with
// the library's state owned by one object each, and one-shot helpers for a
// buffer. The one wrapper of the library that the launcher, the publisher
// and the tests share. Failures come back as the library's status codes;
// callers say what failed in their own words.
#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A decompression stream: Init starts a stream, End finishes it. The stream
// structure is open to the caller, who drives BZ2_bzDecompress on it.
class Bzip2Decompressor {
public:
    Bzip2Decompressor() = default;
    ~Bzip2Decompressor() { End(); }
    Bzip2Decompressor(const Bzip2Decompressor&) = delete;
    Bzip2Decompressor& operator=(const Bzip2Decompressor&) = delete;

    // Starts a new stream; input not yet consumed (next_in, avail_in) is kept,
    // so a stream that starts in the middle of a chunk goes on with its rest.
    // Returns BZ_OK or the library's status.
    int Init();
    void End();
    bool Active() const { return active_; }
    bz_stream& Stream() { return strm_; }
    // Compressed bytes consumed since the last Init.
    std::uint64_t ConsumedSinceInit() const;

private:
    bz_stream strm_{};
    bool active_ = false;
};

// A compression stream (900 k blocks by default, like `bzip2 -9`) that hands
// every block it produces to a sink: void(const char* data, std::size_t size).
class Bzip2Compressor {
public:
    explicit Bzip2Compressor(int blockSize100k = 9);
    ~Bzip2Compressor();
    Bzip2Compressor(const Bzip2Compressor&) = delete;
    Bzip2Compressor& operator=(const Bzip2Compressor&) = delete;

    // BZ_OK, or the status of the failed BZ2_bzCompressInit.
    int InitStatus() const { return initStatus_; }

    // Compresses `size` bytes. Returns BZ_RUN_OK, or the failing status.
    template <typename Sink>
    int Feed(const char* data, std::size_t size, Sink&& sink) {
        return Run(data, size, false, sink);
    }
    // Ends the stream. Returns BZ_STREAM_END, or the failing status.
    template <typename Sink>
    int Finish(Sink&& sink) {
        return Run(nullptr, 0, true, sink);
    }

    std::int64_t TotalOut() const;

private:
    template <typename Sink>
    int Run(const char* data, std::size_t size, bool finish, Sink& sink) {
        if (initStatus_ != BZ_OK) return initStatus_;
        stream_.next_in = const_cast<char*>(data);
        stream_.avail_in = static_cast<unsigned>(size);
        for (;;) {
            stream_.next_out = output_.data();
            stream_.avail_out = static_cast<unsigned>(output_.size());
            const int status = BZ2_bzCompress(&stream_, finish ? BZ_FINISH : BZ_RUN);
            const bool ok = finish ? (status == BZ_FINISH_OK || status == BZ_STREAM_END) : status == BZ_RUN_OK;
            if (!ok) return status;
            const std::size_t produced = output_.size() - stream_.avail_out;
            if (produced) sink(output_.data(), produced);
            if (finish ? status == BZ_STREAM_END : stream_.avail_in == 0) return status;
        }
    }

    bz_stream stream_{};
    int initStatus_ = BZ_OK;
    std::vector<char> output_;
};

// One-shot compression of a buffer (BZ2_bzBuffToBuffCompress). Returns BZ_OK
// or the library's status; `out` holds the stream on success.
int Bzip2CompressBuffer(std::string_view source, std::string& out, int blockSize100k = 9, int workFactor = 0);

// The content of exactly one complete bzip2 stream; nothing for a damaged or
// cut stream, or one followed by other bytes.
std::optional<std::string> Bzip2DecompressBuffer(std::string_view stream);

}  // namespace platform
