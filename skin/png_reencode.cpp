/*
 * Rewrites a PNG file as 8-bit RGBA rows without filters and gives the new bytes back only if they
 * decode to the same pixels. The input passes a chunk check, is decoded by DecodePng, written
 * through libpng into a byte vector, then checked and decoded a second time. If a check fails, the
 * writing fails or a decoding throws std::runtime_error, the caller gets a copy of its input
 * instead. No state is kept between calls.
 */
#include "skin/png_reencode.h"

#include <png.h>

#include <cstring>
#include <stdexcept>
#include <string_view>

#include "skin/png_codec.h"

namespace vorn {
namespace {

// Only 8-bit RGBA files without colour chunks are rewritten: the short way
// of DecodePng reads nothing else.
bool PlainRgbaPng(std::span<const std::byte> png) {
    // IHDR comes first: 8 bytes of length and type, 13 of data, 4 of CRC. Width and height take
    // the first 8 data bytes, so the bit depth lies at 8 + 8 + 8 = 24 and the colour type at 25. A
    // file of at least 33 bytes holds every fixed offset read here.
    constexpr std::size_t kSignature = 8, kHeader = 8 + 13 + 4;
    if (png.size() < kSignature + kHeader) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(png.data());
    constexpr int kBitDepth = kSignature + 8 + 8, kColourType = kBitDepth + 1, kRgba = 6;
    if (std::memcmp(bytes + kSignature + 4, "IHDR", 4) != 0 || bytes[kBitDepth] != 8 || bytes[kColourType] != kRgba)
        return false;
    std::size_t pos = kSignature;
    while (pos + 8 <= png.size()) {
        const std::size_t length = std::size_t(bytes[pos]) << 24 | std::size_t(bytes[pos + 1]) << 16 |
                                   std::size_t(bytes[pos + 2]) << 8 | std::size_t(bytes[pos + 3]);
        const std::string_view type(reinterpret_cast<const char*>(bytes + pos + 4), 4);
        if (type == "gAMA" || type == "cHRM" || type == "iCCP" || type == "sRGB" || type == "sBIT") return false;
        if (type == "IDAT" || type == "IEND") return true;  // colour chunks come before the data
        // The loop condition keeps the subtraction from wrapping; this test in turn bounds the
        // step below, so pos cannot overflow.
        if (length > png.size() - pos - 8) return false;
        // Skips length field, type, data and CRC: IHDR with its 13 data bytes takes pos from 8 to
        // 33.
        pos += 12 + length;
    }
    return false;
}

void AppendBytes(png_structp writer, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::byte>*>(png_get_io_ptr(writer));
    const auto* bytes = reinterpret_cast<const std::byte*>(data);
    out->insert(out->end(), bytes, bytes + length);
}

// Given a null flush function, libpng would use its own, which expects the io pointer to be a
// FILE; here it is a vector.
void NoFlush(png_structp) {}

// Writes `image` (straight alpha) as 8-bit RGBA without row filters.
// Only plain data lives in this frame: libpng leaves it by longjmp on an error.
bool WriteUnfiltered(const Image& image, std::vector<std::byte>& out) {
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!writer) return false;
    png_infop info = png_create_info_struct(writer);
    if (!info || setjmp(png_jmpbuf(writer))) {
        png_destroy_write_struct(&writer, &info);
        return false;
    }
    // After a failure `out` may hold part of a file; the caller then drops it.
    png_set_write_fn(writer, &out, &AppendBytes, &NoFlush);
    png_set_filter(writer, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(writer, 9);
    png_set_IHDR(writer, info, png_uint_32(image.Width()), png_uint_32(image.Height()), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    std::vector<unsigned char> row(std::size_t(image.Width()) * 4);
    for (int y = 0; y < image.Height(); ++y) {
        const std::uint32_t* in = image.Row(y);
        for (int x = 0; x < image.Width(); ++x) {
            row[4 * x] = static_cast<unsigned char>(RedOf(in[x]));
            row[4 * x + 1] = static_cast<unsigned char>(GreenOf(in[x]));
            row[4 * x + 2] = static_cast<unsigned char>(BlueOf(in[x]));
            row[4 * x + 3] = static_cast<unsigned char>(AlphaOf(in[x]));
        }
        png_write_row(writer, row.data());
    }
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &info);
    return true;
}

}  // namespace

std::vector<std::byte> ReencodeForQuickDecoding(std::span<const std::byte> png) {
    const std::vector<std::byte> original(png.begin(), png.end());
    if (!PlainRgbaPng(png)) return original;
    Image image;
    try {
        image = DecodePng(png);
    } catch (const std::runtime_error&) {
        return original;
    }
    std::vector<std::byte> written;
    // The new file has to pass the same check as the input, or DecodePng would not read it the
    // short way.
    if (!WriteUnfiltered(image, written) || !PlainRgbaPng(written)) return original;
    try {
        if (DecodePng(written) != image) return original;
    } catch (const std::runtime_error&) {
        return original;
    }
    return written;
}

}  // namespace vorn
