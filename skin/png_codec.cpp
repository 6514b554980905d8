#include "skin/png_codec.h"

#include <libdeflate.h>
#include <png.h>

#include <QSysInfo>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn {
namespace {

// libpng's simple reader gives sRGB bytes, converting files that carry
// their own gamma or colour space, and files of 16 bits per channel, which
// Qt's reader takes as they are; other colour types come out of Qt in other
// formats. Only 8-bit RGBA files without colour chunks take the short way, so
// that both readers always give the same picture.
bool PlainRgbaPng(std::span<const std::byte> png) {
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
        if (length > png.size() - pos - 8) return false;
        pos += 12 + length;
    }
    return false;
}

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
// picture, and libpng then reads or refuses the file. Premultiplied
// pictures are premultiplied as their rows are read, in the same pass.
std::optional<QImage> DecodePlainQuickly(std::span<const std::byte> file, bool premultiplied) {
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
    // One buffer for the inflated rows and the picture: the rows (a filter
    // byte, then the row) lie packed at its start and are undone there from
    // the top, as each needs the one above; then each becomes a row of
    // pixels (strides of width + 1 pixels) from the bottom up, so that no
    // row lands on one not yet read. A second buffer of the picture's size
    // would cost as much again in fresh pages as the inflating itself.
    const std::size_t stride = (std::size_t(width) + 1) * 4;
    const std::size_t inflatedSize = std::size_t(height) * (rowLength + 1);
    std::unique_ptr<unsigned char, decltype(&std::free)> buffer(
        static_cast<unsigned char*>(std::malloc(stride * height)), &std::free);
    if (!buffer) return std::nullopt;
    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(libdeflate_alloc_decompressor());
    if (!inflater) return std::nullopt;
    std::size_t inflated = 0;
    if (libdeflate_zlib_decompress(inflater.get(), stream.data(), stream.size(), buffer.get(), inflatedSize,
                                   &inflated) != LIBDEFLATE_SUCCESS ||
        inflated != inflatedSize)
        return std::nullopt;

    const std::vector<unsigned char> zeros(rowLength);
    const unsigned char* previous = zeros.data();
    for (png_uint_32 y = 0; y < height; ++y) {
        unsigned char* row = buffer.get() + std::size_t(y) * (rowLength + 1);
        const bool undone = alpha ? Unfilter<4>(row[0], row + 1, previous, rowLength)
                                  : Unfilter<3>(row[0], row + 1, previous, rowLength);
        if (!undone) return std::nullopt;
        previous = row + 1;
    }

    std::vector<unsigned char> source(rowLength);
    for (png_uint_32 y = height; y-- > 0;) {
        std::memcpy(source.data(), buffer.get() + std::size_t(y) * (rowLength + 1) + 1, rowLength);
        auto* out = reinterpret_cast<QRgb*>(buffer.get() + std::size_t(y) * stride);
        const unsigned char* p = source.data();
        if (!alpha) {
            for (png_uint_32 x = 0; x < width; ++x, p += 3) out[x] = qRgb(p[0], p[1], p[2]);
        } else if (premultiplied) {
            for (png_uint_32 x = 0; x < width; ++x, p += 4) {
                const QRgb pixel = qRgba(p[0], p[1], p[2], p[3]);
                out[x] = qAlpha(pixel) == 255 ? pixel : qPremultiply(pixel);  // most of a skin is opaque
            }
        } else {
            for (png_uint_32 x = 0; x < width; ++x, p += 4) out[x] = qRgba(p[0], p[1], p[2], p[3]);
        }
    }
    // Qt's reader gives RGB files as RGB32, opaque.
    const QImage::Format format = !alpha ? QImage::Format_RGB32
                                  : premultiplied ? QImage::Format_ARGB32_Premultiplied
                                                  : QImage::Format_ARGB32;
    QImage image(buffer.get(), int(width), int(height), qsizetype(stride), format, &std::free, buffer.get());
    if (image.isNull()) return std::nullopt;
    buffer.release();  // the picture frees it
    return image;
}

void AppendBytes(png_structp writer, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::byte>*>(png_get_io_ptr(writer));
    const auto* bytes = reinterpret_cast<const std::byte*>(data);
    out->insert(out->end(), bytes, bytes + length);
}

void NoFlush(png_structp) {}

// Writes `image` (ARGB32, straight alpha) as 8-bit RGBA without row filters.
// Only plain data lives in this frame: libpng leaves it by longjmp on an error.
bool WriteUnfiltered(const QImage& image, std::vector<std::byte>& out) {
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!writer) return false;
    png_infop info = png_create_info_struct(writer);
    if (!info || setjmp(png_jmpbuf(writer))) {
        png_destroy_write_struct(&writer, &info);
        return false;
    }
    png_set_write_fn(writer, &out, &AppendBytes, &NoFlush);
    png_set_filter(writer, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(writer, 9);
    png_set_IHDR(writer, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian) png_set_bgr(writer);  // ARGB32 lies as B, G, R, A
    for (int y = 0; y < image.height(); ++y) png_write_row(writer, image.constScanLine(y));
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &info);
    return true;
}

struct PngImageFree {
    void operator()(png_image* image) const { png_image_free(image); }
};

}  // namespace

QImage DecodePng(std::span<const std::byte> png, bool premultiplied) {
    const QImage::Format wanted = premultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32;
    if (std::optional<QImage> quick = DecodePlainQuickly(png, premultiplied)) {
        if (premultiplied) quick->convertTo(wanted);  // RGB pictures; RGBA ones come premultiplied
        return std::move(*quick);
    }
    if (!PlainRgbaPng(png)) {
        QImage decoded;
        if (!decoded.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"))
            throw std::runtime_error("PNG image cannot be decoded");
        return premultiplied ? decoded.convertToFormat(wanted) : decoded;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::unique_ptr<png_image, PngImageFree> owned(&image);
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        throw std::runtime_error(std::string("PNG image cannot be decoded: ") + image.message);
    // Blue, green, red, alpha in memory: Qt's ARGB32 on a little-endian machine.
    image.format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    if (image.width == 0 || image.height == 0 || image.width > kLargest || image.height > kLargest)
        throw std::runtime_error("PNG image has no usable size");
    QImage decoded(int(image.width), int(image.height), QImage::Format_ARGB32);
    if (decoded.isNull()) throw std::runtime_error("No memory for a PNG image");
    if (!png_image_finish_read(&image, nullptr, decoded.bits(), png_int_32(decoded.bytesPerLine()), nullptr))
        throw std::runtime_error(std::string("PNG image cannot be decoded: ") + image.message);
    if (premultiplied) decoded.convertTo(wanted);
    return decoded;
}

std::vector<std::byte> ReencodeForQuickDecoding(std::span<const std::byte> png) {
    const std::vector<std::byte> original(png.begin(), png.end());
    if (!PlainRgbaPng(png)) return original;
    QImage image;
    try {
        image = DecodePng(png, false);
    } catch (const std::runtime_error&) {
        return original;
    }
    std::vector<std::byte> written;
    if (!WriteUnfiltered(image, written) || !PlainRgbaPng(written)) return original;
    try {
        if (DecodePng(written, false) != image) return original;
    } catch (const std::runtime_error&) {
        return original;
    }
    return written;
}

}  // namespace vorn
