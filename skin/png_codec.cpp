#include "skin/png_codec.h"

#include <png.h>

#include <QSysInfo>
#include <cstring>
#include <memory>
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
    constexpr png_uint_32 kLargest = 16384;  // far beyond any skin; keeps the sizes below from overflowing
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
