/*
 * Wraps libzstd with window sizes, a streaming decompressor, a compressor's setup and one-shot
 * helpers built on both classes. Decompression goes Start, then ReferTo if the frame was made
 * against a reference, then Run until frameEnded, with the caller advancing by the consumed and
 * produced counts. Statuses are the library's size_t codes, 0 for success, so ZstdErrorText can
 * name a failure.
 */
#include "platform/zstd.h"

#include <algorithm>
#include <bit>

namespace platform {

namespace {

// The frame's magic number, 0xFD2FB528 in little-endian order.
constexpr std::string_view kFrameMagic = "\x28\xB5\x2F\xFD";
constexpr std::size_t kBlock = 1 << 17;
// The smallest window a frame has (1 KiB).
constexpr int kSmallestWindowLog = 10;

}  // namespace

// The smallest power of two that holds the content, within the two limits: 1500 bytes give 11
// (2048). A negative size means unknown and takes the largest window.
int ZstdWindowLogFor(std::int64_t unpacked) {
    if (unpacked < 0) return ZstdLargestWindowLog;
    int log = kSmallestWindowLog;
    while (log < ZstdLargestWindowLog && (std::int64_t{1} << log) < unpacked) ++log;
    return log;
}

int ZstdPatchWindowLogFor(std::int64_t referenceSize, std::int64_t contentSize) {
    constexpr int kLargestPatchWindowLog = sizeof(std::size_t) == 8 ? 31 : 30;
    const std::uint64_t larger = static_cast<std::uint64_t>(std::max<std::int64_t>({referenceSize, contentSize, 1}));
    // The window should span reference and content together. Each is below 2^bit_width, so one
    // more bit covers their sum, unless the upper limit cuts it: 1,000,000 and 900,000 bytes give
    // 20 + 1 = 21, a window of 2,097,152.
    return std::clamp(static_cast<int>(std::bit_width(larger)) + 1, kSmallestWindowLog, kLargestPatchWindowLog);
}

// Compares only the bytes at hand, so an empty or cut head can still answer true; false is final.
bool CouldStartZstdFrame(std::string_view head) {
    const std::size_t n = head.size() < kFrameMagic.size() ? head.size() : kFrameMagic.size();
    return head.substr(0, n) == kFrameMagic.substr(0, n);
}

ZstdDecompressor::ZstdDecompressor() : context_(ZSTD_createDCtx()) {}

ZstdDecompressor::~ZstdDecompressor() { ZSTD_freeDCtx(context_); }

std::size_t ZstdDecompressor::Start(int windowLogMax) {
    if (!context_) return static_cast<std::size_t>(-ZSTD_error_memory_allocation);
    // Parameters and any prefix of an earlier frame go too, so ReferTo has to come after Start.
    const std::size_t reset = ZSTD_DCtx_reset(context_, ZSTD_reset_session_and_parameters);
    if (ZSTD_isError(reset)) return reset;
    const std::size_t set = ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, windowLogMax);
    return ZSTD_isError(set) ? set : 0;
}

// The library keeps the pointer without copying, and for the next frame only: the reference must
// stay in place until that frame ends.
std::size_t ZstdDecompressor::ReferTo(const void* reference, std::size_t size) {
    const std::size_t referred = ZSTD_DCtx_refPrefix(context_, reference, size);
    return ZSTD_isError(referred) ? referred : 0;
}

void ZstdDecompressor::FreeMemory() {
    ZSTD_freeDCtx(context_);
    // The new context has default settings, so Start must run again; it also reports a failed
    // creation.
    context_ = ZSTD_createDCtx();
}

ZstdDecompressor::Step ZstdDecompressor::Run(const char* in, std::size_t inSize, char* out, std::size_t outSize) {
    ZSTD_inBuffer input{in, inSize, 0};
    ZSTD_outBuffer output{out, outSize, 0};
    Step step;
    const std::size_t hint = ZSTD_decompressStream(context_, &output, &input);
    step.consumed = input.pos;
    step.produced = output.pos;
    // A hint of 0 means the frame is decoded and flushed whole; other values only suggest the next
    // input size.
    if (ZSTD_isError(hint)) step.error = hint;
    else step.frameEnded = hint == 0;
    return step;
}

std::string ZstdErrorText(std::size_t code) { return ZSTD_getErrorName(code); }

bool ZstdIsNotAFrame(std::size_t code) { return ZSTD_getErrorCode(code) == ZSTD_error_prefix_unknown; }

bool ZstdHasWorkers() { return ZSTD_cParam_getBounds(ZSTD_c_nbWorkers).upperBound > 0; }

ZstdCompressor::ZstdCompressor(int level, int windowLog, std::int64_t contentSize, int workers)
    : context_(ZSTD_createCCtx()), output_(ZSTD_CStreamOutSize()) {
    if (!context_) {
        initStatus_ = static_cast<std::size_t>(-ZSTD_error_memory_allocation);
        return;
    }
    auto set = [&](std::size_t status) {
        if (initStatus_ == 0 && ZSTD_isError(status)) initStatus_ = status;
    };
    set(ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, level));
    if (windowLog > 0) set(ZSTD_CCtx_setParameter(context_, ZSTD_c_windowLog, windowLog));
    set(ZSTD_CCtx_setParameter(context_, ZSTD_c_checksumFlag, 0));  // the list's digest checks the content
    if (workers > 0 && ZstdHasWorkers())
        set(ZSTD_CCtx_setParameter(context_, ZSTD_c_nbWorkers, workers));
    // The frame is held to this size: ending it after a different number of bytes fails.
    if (contentSize >= 0) set(ZSTD_CCtx_setPledgedSrcSize(context_, static_cast<unsigned long long>(contentSize)));
}

ZstdCompressor::~ZstdCompressor() { ZSTD_freeCCtx(context_); }

std::optional<std::string> ZstdCompressBuffer(std::string_view source, int level, int windowLog) {
    ZstdCompressor compressor(level, windowLog, static_cast<std::int64_t>(source.size()));
    std::string out;
    auto sink = [&](const char* data, std::size_t size) { out.append(data, size); };
    if (compressor.Feed(source.data(), source.size(), sink) != 0 || compressor.Finish(sink) != 0) return std::nullopt;
    return out;
}

std::optional<std::string> ZstdDecompressBuffer(std::string_view frame, int windowLogMax) {
    ZstdDecompressor decompressor;
    if (decompressor.Start(windowLogMax) != 0) return std::nullopt;
    std::string out;
    std::vector<char> buffer(kBlock);
    std::size_t offset = 0;
    for (;;) {
        const auto step = decompressor.Run(frame.data() + offset, frame.size() - offset, buffer.data(), buffer.size());
        if (step.error) return std::nullopt;
        offset += step.consumed;
        out.append(buffer.data(), step.produced);
        if (step.frameEnded) break;
        if (step.consumed == 0 && step.produced == 0) return std::nullopt;  // the frame was cut
    }
    // Bytes after the first frame make the whole input invalid.
    if (offset != frame.size()) return std::nullopt;
    return out;
}

}  // namespace platform
