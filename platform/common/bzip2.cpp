/*
 * Ties libbzip2's stream state to the lifetime of one object and builds the one-shot helpers on
 * the library. Bzip2DecompressBuffer sets its input before calling Init, which works because Init
 * carries unread input over into the new stream. Failures leave no partial result: the helpers
 * give back an empty string or nothing.
 */
#include "platform/bzip2.h"

namespace platform {

namespace {

constexpr std::size_t kCompressorBlock = 1 << 20;
constexpr std::size_t kDecompressBlock = 1 << 16;

}  // namespace

int Bzip2Decompressor::Init() {
    // Frees the state of an unfinished stream before the structure that refers to it is wiped
    // below.
    End();
    char* nextIn = strm_.next_in;
    const unsigned int availIn = strm_.avail_in;
    strm_ = bz_stream{};
    const int status = BZ2_bzDecompressInit(&strm_, 0, 0);
    if (status != BZ_OK) return status;
    strm_.next_in = nextIn;
    strm_.avail_in = availIn;
    active_ = true;
    return BZ_OK;
}

void Bzip2Decompressor::End() {
    if (active_) BZ2_bzDecompressEnd(&strm_);
    active_ = false;
}

std::uint64_t Bzip2Decompressor::ConsumedSinceInit() const {
    // The library counts in two 32-bit halves: high 1 and low 5 mean 4294967301 bytes.
    return (static_cast<std::uint64_t>(strm_.total_in_hi32) << 32) | strm_.total_in_lo32;
}

Bzip2Compressor::Bzip2Compressor(int blockSize100k) : output_(kCompressorBlock) {
    initStatus_ = BZ2_bzCompressInit(&stream_, blockSize100k, 0, 0);
}

Bzip2Compressor::~Bzip2Compressor() {
    if (initStatus_ == BZ_OK) BZ2_bzCompressEnd(&stream_);
}

std::int64_t Bzip2Compressor::TotalOut() const {
    return (static_cast<std::int64_t>(stream_.total_out_hi32) << 32) | stream_.total_out_lo32;
}

int Bzip2CompressBuffer(std::string_view source, std::string& out, int blockSize100k, int workFactor) {
    // The library's bound for the worst case: 1 % more than the input, plus 600 bytes.
    auto length = static_cast<unsigned>(source.size() + source.size() / 100 + 601);
    // A source of 1000 bytes gets 1000 + 10 + 601 = 1611 bytes of room.
    out.assign(length, '\0');
    const int status = BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(source.data()),
                                                static_cast<unsigned>(source.size()), blockSize100k, 0, workFactor);
    // On success the library has replaced length with the size it really used.
    out.resize(status == BZ_OK ? length : 0);
    return status;
}

std::optional<std::string> Bzip2DecompressBuffer(std::string_view stream) {
    Bzip2Decompressor decompressor;
    bz_stream& s = decompressor.Stream();
    s.next_in = const_cast<char*>(stream.data());
    s.avail_in = static_cast<unsigned>(stream.size());
    if (decompressor.Init() != BZ_OK) return std::nullopt;
    std::string out;
    std::vector<char> buffer(kDecompressBlock);
    int status = BZ_OK;
    while (status == BZ_OK) {
        s.next_out = buffer.data();
        s.avail_out = static_cast<unsigned>(buffer.size());
        status = BZ2_bzDecompress(&s);
        out.append(buffer.data(), buffer.size() - s.avail_out);
        // A full output buffer with no input left is no cut: the library may still hold output, so
        // the loop goes on.
        if (status == BZ_OK && s.avail_in == 0 && s.avail_out != 0) break;  // the stream was cut
    }
    if (status != BZ_STREAM_END || s.avail_in != 0) return std::nullopt;
    return out;
}

}  // namespace platform
