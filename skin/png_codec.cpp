#include "skin/png_codec.h"

#include <libdeflate.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {
namespace {

constexpr png_uint_32 kLargest = 16384;  // far beyond any skin; keeps the sizes below from overflowing

std::uint32_t ReadBe32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The PNG row filters (the standard's five), undone in place for `kPixel`
// bytes a pixel; `previous` is the row above, already undone (zeros for the
// first).
template <std::size_t kPixel>
bool Unfilter(unsigned filter, unsigned char* row, const unsigned char* previous, std::size_t length) {
    switch (filter) {
    case 0:
        return true;
    case 1:  // Sub
        for (std::size_t i = kPixel; i < length; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - kPixel]);
        return true;
    case 2:  // Up
        for (std::size_t i = 0; i < length; ++i) row[i] = static_cast<unsigned char>(row[i] + previous[i]);
        return true;
    case 3:  // Average
        for (std::size_t i = 0; i < length; ++i) {
            const unsigned left = i >= kPixel ? row[i - kPixel] : 0;
            row[i] = static_cast<unsigned char>(row[i] + ((left + previous[i]) >> 1));
        }
        return true;
    case 4:  // Paeth
        for (std::size_t i = 0; i < length; ++i) {
            const int a = i >= kPixel ? row[i - kPixel] : 0, b = previous[i], c = i >= kPixel ? previous[i - kPixel] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            const int predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            row[i] = static_cast<unsigned char>(row[i] + predictor);
        }
        return true;
    default:
        return false;
    }
}

// The short way for the skin's own files: 8-bit RGBA or RGB, not
// interlaced, no colour or transparency chunks. Inflating is most of libpng's time on them, and libdeflate
// inflates the same stream about 2.5 times as fast as zlib, which libpng is
// bound to; the chunk walk and the row filters around it are the few lines
// the PNG standard fixes. Every chunk's CRC and the stream's checksum are
// checked as libpng checks them. Whatever this way does not expect gives no
// picture, and libpng then reads or refuses the file.
std::optional<Image> DecodePlainQuickly(std::span<const std::byte> file) {
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    const std::size_t size = file.size();
    if (size < sizeof kSignature || std::memcmp(bytes, kSignature, sizeof kSignature) != 0) return std::nullopt;

    constexpr unsigned char kRgb = 2, kRgba = 6;
    png_uint_32 width = 0, height = 0;
    unsigned char colourType = 0;
    std::vector<unsigned char> joined;             // the image data when it spans several chunks
    std::span<const unsigned char> stream;         // the image data, one zlib stream
    bool ended = false, dataDone = false;
    for (std::size_t pos = sizeof kSignature; !ended;) {
        if (size - pos < 12) return std::nullopt;
        const std::uint32_t length = ReadBe32(bytes + pos);
        if (length > size - pos - 12) return std::nullopt;
        const unsigned char* type = bytes + pos + 4;
        const unsigned char* data = type + 4;
        if (libdeflate_crc32(0, type, length + 4) != ReadBe32(data + length)) return std::nullopt;
        const std::string_view name(reinterpret_cast<const char*>(type), 4);
        const bool first = pos == sizeof kSignature;
        if (first != (name == "IHDR")) return std::nullopt;
        if (name == "IHDR") {
            if (length != 13) return std::nullopt;
            width = ReadBe32(data);
            height = ReadBe32(data + 4);
            colourType = data[9];
            const bool plain8 = data[8] == 8 && (colourType == kRgb || colourType == kRgba) && data[10] == 0 &&
                                data[11] == 0 && data[12] == 0;
            if (!plain8 || width == 0 || height == 0 || width > kLargest || height > kLargest) return std::nullopt;
        } else if (name == "IDAT") {
            if (dataDone) return std::nullopt;  // the data chunks must follow each other
            if (stream.empty() && joined.empty()) {
                stream = {data, length};
            } else {
                if (joined.empty()) joined.assign(stream.begin(), stream.end());
                joined.insert(joined.end(), data, data + length);
            }
        } else if (name == "IEND") {
            ended = true;
        } else if (name == "gAMA" || name == "cHRM" || name == "iCCP" || name == "sRGB" || name == "sBIT" ||
                   name == "PLTE" || name == "tRNS" || !(type[0] & 0x20)) {
            return std::nullopt;  // colour or transparency handling, or a critical chunk this way does not know
        }
        if (name != "IDAT" && (!stream.empty() || !joined.empty())) dataDone = true;
        pos += 12 + std::size_t(length);
    }
    if (!joined.empty()) stream = joined;
    if (stream.empty()) return std::nullopt;

    const bool alpha = colourType == kRgba;
    const std::size_t rowLength = std::size_t(width) * (alpha ? 4 : 3);
    const std::size_t inflatedSize = std::size_t(height) * (rowLength + 1);
    std::vector<unsigned char> rows(inflatedSize);
    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(libdeflate_alloc_decompressor());
    if (!inflater) return std::nullopt;
    std::size_t inflated = 0;
    if (libdeflate_zlib_decompress(inflater.get(), stream.data(), stream.size(), rows.data(), inflatedSize,
                                   &inflated) != LIBDEFLATE_SUCCESS ||
        inflated != inflatedSize)
        return std::nullopt;

    Image image(int(width), int(height), alpha ? AlphaKind::Straight : AlphaKind::Opaque);
    const std::vector<unsigned char> zeros(rowLength);
    const unsigned char* previous = zeros.data();
    for (png_uint_32 y = 0; y < height; ++y) {
        unsigned char* row = rows.data() + std::size_t(y) * (rowLength + 1);
        const bool undone = alpha ? Unfilter<4>(row[0], row + 1, previous, rowLength)
                                  : Unfilter<3>(row[0], row + 1, previous, rowLength);
        if (!undone) return std::nullopt;
        previous = row + 1;
        std::uint32_t* out = image.Row(int(y));
        const unsigned char* p = row + 1;
        if (alpha) {
            for (png_uint_32 x = 0; x < width; ++x, p += 4) out[x] = Argb(p[3], p[0], p[1], p[2]);
        } else {
            for (png_uint_32 x = 0; x < width; ++x, p += 3) out[x] = Argb(255, p[0], p[1], p[2]);
        }
    }
    return image;
}

// Reads `png` with libpng's full reader into `image`, as a PNG file's
// pixels are (no gamma or colour-space conversion, as Qt's reader gives
// them): palette, grey and 16-bit files become 8-bit RGB or RGBA, a
// transparent colour becomes alpha. Only plain data lives in this frame:
// libpng leaves it by longjmp on an error.
struct MemoryReader {
    const unsigned char* data;
    std::size_t size;
    std::size_t pos = 0;
};

void ReadFromMemory(png_structp reader, png_bytep out, png_size_t length) {
    auto* source = static_cast<MemoryReader*>(png_get_io_ptr(reader));
    if (length > source->size - source->pos) png_error(reader, "file cut short");
    std::memcpy(out, source->data + source->pos, length);
    source->pos += length;
}

void NoWarning(png_structp, png_const_charp) {}
[[noreturn]] void QuietError(png_structp reader, png_const_charp) { png_longjmp(reader, 1); }

const char* ReadWithLibpng(std::span<const std::byte> png, Image& image, std::vector<unsigned char>& rows) {
    MemoryReader source{reinterpret_cast<const unsigned char*>(png.data()), png.size()};
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &QuietError, &NoWarning);
    if (!reader) return "no memory";
    png_infop info = png_create_info_struct(reader);
    if (!info || setjmp(png_jmpbuf(reader))) {
        png_destroy_read_struct(&reader, &info, nullptr);
        return "damaged file";
    }
    png_set_read_fn(reader, &source, &ReadFromMemory);
    png_read_info(reader, info);
    const png_uint_32 width = png_get_image_width(reader, info), height = png_get_image_height(reader, info);
    if (width == 0 || height == 0 || width > kLargest || height > kLargest) {
        png_destroy_read_struct(&reader, &info, nullptr);
        return "no usable size";
    }
    const int colourType = png_get_color_type(reader, info);
    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(reader, info, PNG_INFO_tRNS);
    png_set_expand(reader);     // palette to RGB, grey below 8 bits to 8, a transparent colour to alpha
    png_set_scale_16(reader);   // 16 bits a channel to 8, rounded
    png_set_gray_to_rgb(reader);
    if (!alpha) png_set_filler(reader, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(reader);
    png_read_update_info(reader, info);
    if (png_get_rowbytes(reader, info) != std::size_t(width) * 4) {
        png_destroy_read_struct(&reader, &info, nullptr);
        return "unexpected pixel layout";
    }
    rows.assign(std::size_t(width) * 4 * height, 0);
    std::vector<png_bytep> pointers(height);
    for (png_uint_32 y = 0; y < height; ++y) pointers[y] = rows.data() + std::size_t(y) * width * 4;
    png_read_image(reader, pointers.data());
    png_read_end(reader, nullptr);
    png_destroy_read_struct(&reader, &info, nullptr);
    image = Image(int(width), int(height), alpha ? AlphaKind::Straight : AlphaKind::Opaque);
    return nullptr;
}

}  // namespace

Image DecodePng(std::span<const std::byte> png) {
    if (std::optional<Image> quick = DecodePlainQuickly(png)) return std::move(*quick);
    Image image;
    std::vector<unsigned char> rows;
    if (const char* problem = ReadWithLibpng(png, image, rows))
        throw std::runtime_error(std::string("PNG image cannot be decoded: ") + problem);
    const unsigned char* p = rows.data();
    for (int y = 0; y < image.Height(); ++y) {
        std::uint32_t* out = image.Row(y);
        for (int x = 0; x < image.Width(); ++x, p += 4) out[x] = Argb(p[3], p[0], p[1], p[2]);
    }
    return image;
}

}  // namespace vorn
