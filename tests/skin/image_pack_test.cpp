#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <png.h>

#include <atomic>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <cstring>

#include "core/failure.h"
#include "skin/image_pack.h"
#include "skin/png_codec.h"
#include "skin/png_reencode.h"
#include "frontends/windowed/qt_image.h"
#include "skin/prepared_skin.h"
#include "platform/process.h"
#include "platform/resources.h"

namespace vorn {
namespace {

using Bytes = std::vector<std::byte>;

class ThrowingProcess : public platform::Process {
public:
    [[noreturn]] void Exit(int code) override { throw platform::ProcessExitRequest{code}; }
};

Bytes Png(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    Bytes out(static_cast<std::size_t>(data.size()));
    std::memcpy(out.data(), data.constData(), out.size());
    return out;
}

std::uint32_t Crc32(const std::byte* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= std::to_integer<std::uint32_t>(data[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG file of exactly `total` bytes: a private ancillary chunk before IEND
// takes up the difference.
Bytes PngOfLength(QSize size, std::size_t total) {
    Bytes png = Png(size, Qt::darkYellow);
    const std::size_t padding = total - png.size() - 12;
    Bytes chunk;
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::byte>((padding >> shift) & 0xFF));
    for (char c : std::string("vnPd")) chunk.push_back(static_cast<std::byte>(c));
    chunk.insert(chunk.end(), padding, std::byte{0x20});
    const std::uint32_t crc = Crc32(chunk.data() + 4, chunk.size() - 4);
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::byte>((crc >> shift) & 0xFF));
    png.insert(png.end() - 12, chunk.begin(), chunk.end());
    return png;
}

void AppendLe32(Bytes& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::byte>((v >> shift) & 0xFF));
}

// Digest and scramble a hand-made plain body, as a pack writer does.
Bytes Seal(Bytes body) {
    std::array<std::byte, 20> digest{};
    unsigned int length = 0;
    EVP_Digest(body.data(), body.size(), reinterpret_cast<unsigned char*>(digest.data()), &length, EVP_sha1(),
               nullptr);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] ^= digest[i % 20];
    body.insert(body.end(), digest.begin(), digest.end());
    return body;
}

class PngPackTest : public testing::Test {
protected:
    void SetUp() override { platform::SetProcess(&process_); }
    void TearDown() override {
        platform::SetProcess(nullptr);
        platform::SetExecutableResources(platform::ResourceArchive());
    }

    static void InstallPack(Bytes resource, std::int32_t id = 1) {
        platform::SetExecutableResources(platform::ResourceArchive(
            {{platform::ResourceKey{platform::ResourceType::RcData, id}, std::move(resource)}}));
    }

    // 1 when loading resource 1 fails as a build that cannot run, without a
    // word (the launcher then ends with 1); -1 when the load returned.
    static int ExitCodeOfLoad() {
        try {
            ImagePack pack(1);
            return -1;
        } catch (const Failure& failure) {
            EXPECT_TRUE(failure.Messages().empty());
            return failure.Reach() == FailureReach::Build ? 1 : 0;
        }
    }

    static QSize SizeOf(const ImagePack& pack, std::int32_t number) {
        Image image;
        pack.GetImage(number, image);
        return {image.Width(), image.Height()};
    }

    ThrowingProcess process_;
};

TEST_F(PngPackTest, ExampleLayoutIsReadFromTheEndBackwards) {
    // A (number 5, 1,000 bytes) at 0, B (number -1, 2,000 bytes) at 1,000.
    const Bytes a = PngOfLength({3, 2}, 1000);
    const Bytes b = PngOfLength({7, 5}, 2000);
    ASSERT_EQ(a.size(), 1000u);
    const Bytes resource = pngpack::Build({{5, a}, {-1, b}});
    ASSERT_EQ(resource.size(), 3044u);
    InstallPack(resource);

    ImagePack pack(1);
    EXPECT_EQ(pack.Body().size(), 3024u);
    ASSERT_EQ(pack.Entries().size(), 2u);
    EXPECT_EQ(pack.Entries()[0].Id, -1);
    EXPECT_EQ(pack.Entries()[0].Offset, 1000u);
    EXPECT_EQ(pack.Entries()[1].Id, 5);
    EXPECT_EQ(pack.Entries()[1].Offset, 0u);
    EXPECT_EQ(SizeOf(pack, 5), QSize(3, 2));
    EXPECT_EQ(SizeOf(pack, -1), QSize(7, 5));

    // The stored body is scrambled with the trailer, which is the plain body's digest.
    EXPECT_EQ(Seal(pack.Body()), resource);
}

TEST_F(PngPackTest, RecordNearestTheEndWinsForDuplicateNumbers) {
    InstallPack(pngpack::Build({{7, Png({1, 1}, Qt::red)}, {7, Png({2, 2}, Qt::red)}, {9, Png({3, 3}, Qt::red)}}));
    ImagePack pack(1);
    EXPECT_EQ(pack.Entries().size(), 3u);
    EXPECT_EQ(SizeOf(pack, 7), QSize(2, 2));
    EXPECT_EQ(SizeOf(pack, 9), QSize(3, 3));
}

TEST_F(PngPackTest, SingleRecordIndexYieldsOneImage) {
    InstallPack(pngpack::Build({{-1, Png({4, 4}, Qt::green)}}));
    ImagePack pack(1);
    ASSERT_EQ(pack.Entries().size(), 1u);
    EXPECT_EQ(SizeOf(pack, -1), QSize(4, 4));
}

TEST_F(PngPackTest, RecordsBeforeTheOffsetZeroRecordAreNeverRead) {
    // Garbage in front of the images' index: a record-shaped block with a
    // nonzero offset that the reader must not reach.
    const Bytes png = Png({2, 3}, Qt::red);
    Bytes body = png;
    AppendLe32(body, 42), AppendLe32(body, 0), AppendLe32(body, 1);  // never read
    AppendLe32(body, 8), AppendLe32(body, 0), AppendLe32(body, 0);
    InstallPack(Seal(body));
    ImagePack pack(1);
    ASSERT_EQ(pack.Entries().size(), 1u);
    EXPECT_EQ(SizeOf(pack, 8), QSize(2, 3));
}

TEST_F(PngPackTest, EmptyPackAndNullLoads) {
    ImagePack empty;
    EXPECT_TRUE(empty.Entries().empty());
    Image image(1, 1, AlphaKind::Straight);
    try {
        empty.GetImage(-1, image);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No such image!");
    }
    EXPECT_EQ(image.Dimensions(), (Size{1, 1}));  // untouched

    InstallPack(pngpack::Build({{1, Png({1, 1}, Qt::red)}, {2, Png({2, 1}, Qt::red)}}));
    ImagePack pack(1);
    pack.Load(std::nullopt);
    EXPECT_EQ(SizeOf(pack, 2), QSize(2, 1));
    pack.Load(1);
    EXPECT_EQ(pack.Entries().size(), 2u);
    EXPECT_THROW(SizeOf(pack, 3), std::runtime_error);
}

TEST_F(PngPackTest, AnyFlippedByteEndsTheProcess) {
    const Bytes good = pngpack::Build({{5, Png({3, 2}, Qt::red)}, {-1, Png({7, 5}, Qt::blue)}});
    for (std::size_t at : {std::size_t{0}, std::size_t{40}, good.size() - 30, good.size() - 21, good.size() - 20,
                           good.size() - 1}) {
        Bytes bad = good;
        bad[at] ^= std::byte{0x01};
        InstallPack(bad);
        EXPECT_EQ(ExitCodeOfLoad(), 1) << "flipped byte " << at;
    }
    InstallPack(good);
    EXPECT_EQ(ExitCodeOfLoad(), -1);
}

TEST_F(PngPackTest, RefusedPacksEndTheProcess) {
    const Bytes png = Png({2, 2}, Qt::red);
    auto withIndex = [&](std::vector<std::array<std::uint32_t, 3>> records) {
        Bytes body = png;
        for (const auto& r : records) AppendLe32(body, r[0]), AppendLe32(body, r[1]), AppendLe32(body, r[2]);
        return Seal(body);
    };
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty resource", {}},
        {"shorter than a trailer and a record", Bytes(31, std::byte{0})},
        {"only a sealed record with a nonzero offset", Seal(Bytes{std::byte{1}, std::byte{0}, std::byte{0},
                                                                  std::byte{0}, std::byte{0}, std::byte{0},
                                                                  std::byte{0}, std::byte{0}, std::byte{4},
                                                                  std::byte{0}, std::byte{0}, std::byte{0}})},
        {"no record with offset 0", withIndex({{1, 0, 3}, {2, 0, 5}})},
        {"offset beyond the body", withIndex({{1, 0, 0}, {2, 0, 100000}})},
        {"offset inside the index", withIndex({{1, 0, 0}, {2, 0, static_cast<std::uint32_t>(png.size() + 4)}})},
    };
    for (const auto& [name, resource] : cases) {
        InstallPack(resource);
        EXPECT_EQ(ExitCodeOfLoad(), 1) << name;
    }
    InstallPack(pngpack::Build({{1, png}}), 2);  // resource 1 missing
    EXPECT_EQ(ExitCodeOfLoad(), 1) << "missing resource";
}

TEST_F(PngPackTest, DecoderSeesOnlyTheImagesOwnBytes) {
    const Bytes png = Png({6, 6}, Qt::red);
    // PngFileAt stops at IEND, even with more bytes behind it.
    Bytes body = png;
    body.insert(body.end(), 10, std::byte{0x55});
    EXPECT_EQ(pngpack::PngFileAt(body, 0, body.size()).size(), png.size());
    EXPECT_TRUE(pngpack::PngFileAt(body, body.size(), body.size()).empty());

    // An offset that points at no PNG file: the decoder's error, image untouched.
    Bytes broken = png;
    broken.resize(png.size() / 2);  // truncated image right before the index
    Bytes packed = broken;
    AppendLe32(packed, 3), AppendLe32(packed, 0), AppendLe32(packed, 0);
    InstallPack(Seal(packed));
    ImagePack pack(1);
    Image image(2, 2, AlphaKind::Straight);
    EXPECT_THROW(pack.GetImage(3, image), std::runtime_error);
    EXPECT_EQ(image.Dimensions(), (Size{2, 2}));
}

// Bytes of `image` saved as a PNG file.
Bytes Saved(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(reinterpret_cast<const std::byte*>(data.constData()),
                 reinterpret_cast<const std::byte*>(data.constData()) + data.size());
}

// `png` with a chunk of `type` and `content` right after its header.
Bytes WithChunk(Bytes png, const char* type, Bytes content) {
    Bytes chunk;
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.push_back(static_cast<std::byte>((content.size() >> shift) & 0xFF));
    for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<std::byte>(type[i]));
    chunk.insert(chunk.end(), content.begin(), content.end());
    const std::uint32_t crc = Crc32(chunk.data() + 4, chunk.size() - 4);
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::byte>((crc >> shift) & 0xFF));
    png.insert(png.begin() + 8 + 25, chunk.begin(), chunk.end());
    return png;
}

// `image` (ARGB32) written by libpng as 8-bit RGBA with every row under one
// filter (PNG_FILTER_NONE, _SUB, _UP, _AVG, _PAETH), in data chunks of at
// most `chunk` bytes.
Bytes SavedWithFilter(const QImage& image, int filter, std::size_t chunk = 8192) {
    Bytes out;
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    png_set_write_fn(
        writer, &out,
        [](png_structp w, png_bytep data, png_size_t length) {
            auto* bytes = static_cast<Bytes*>(png_get_io_ptr(w));
            bytes->insert(bytes->end(), reinterpret_cast<std::byte*>(data), reinterpret_cast<std::byte*>(data) + length);
        },
        [](png_structp) {});
    png_set_filter(writer, PNG_FILTER_TYPE_BASE, filter);
    png_set_compression_buffer_size(writer, chunk);
    png_set_IHDR(writer, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    png_set_bgr(writer);  // ARGB32 lies as B, G, R, A on the little-endian machines the tests run on
    for (int y = 0; y < image.height(); ++y) png_write_row(writer, image.constScanLine(y));
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &info);
    return out;
}

// `png` with the byte at `at` changed; with `fixCrc`, the chunk that holds it
// gets the CRC of its new bytes, so that only the data itself is wrong.
Bytes WithFlippedByte(Bytes png, std::size_t at, bool fixCrc) {
    png[at] ^= std::byte{0x5A};
    if (!fixCrc) return png;
    for (std::size_t pos = 8; pos + 12 <= png.size();) {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i) length = length << 8 | std::to_integer<std::uint32_t>(png[pos + i]);
        if (at >= pos + 8 && at < pos + 8 + length) {
            const std::uint32_t crc = Crc32(png.data() + pos + 4, length + 4);
            for (int i = 0; i < 4; ++i) png[pos + 8 + length + i] = static_cast<std::byte>((crc >> (24 - 8 * i)) & 0xFF);
            return png;
        }
        pos += 12 + length;
    }
    return png;
}

// A picture with every kind of pixel the skin has: opaque, clear and
// partly transparent, in colours that tell the channels apart.
QImage Pattern(QImage::Format format) {
    QImage image(23, 7, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 11, y * 37, (x * y * 5) & 0xFF, (x * 29 + y * 3) & 0xFF));
    return image.convertToFormat(format);
}

// The decoder gives the pixels Qt's reader gives (which converts no gamma or
// colour space either), as 32-bit pictures that say whether they carry
// alpha, for every kind of PNG file: those of the short way and the others.
TEST(DecodePng, GivesQtsPixelsForEveryKindOfFile) {
    const std::vector<std::pair<const char*, Bytes>> files = {
        {"8-bit RGBA", Saved(Pattern(QImage::Format_ARGB32))},
        {"8-bit RGBA, no filters", SavedWithFilter(Pattern(QImage::Format_ARGB32), PNG_FILTER_NONE)},
        {"8-bit RGBA, Sub", SavedWithFilter(Pattern(QImage::Format_ARGB32), PNG_FILTER_SUB)},
        {"8-bit RGBA, Up", SavedWithFilter(Pattern(QImage::Format_ARGB32), PNG_FILTER_UP)},
        {"8-bit RGBA, Average", SavedWithFilter(Pattern(QImage::Format_ARGB32), PNG_FILTER_AVG)},
        {"8-bit RGBA, Paeth", SavedWithFilter(Pattern(QImage::Format_ARGB32), PNG_FILTER_PAETH)},
        {"8-bit RGBA in data chunks of 64 bytes", SavedWithFilter(Pattern(QImage::Format_ARGB32), PNG_ALL_FILTERS, 64)},
        {"8-bit RGB", Saved(Pattern(QImage::Format_RGB32))},
        {"8-bit RGB with a transparent colour", WithChunk(Saved(Pattern(QImage::Format_RGB32)), "tRNS",
                                                          {std::byte{0}, std::byte{0}, std::byte{0}, std::byte{37},
                                                           std::byte{0}, std::byte{0}})},
        {"palette", Saved(Pattern(QImage::Format_Indexed8))},
        {"grey", Saved(Pattern(QImage::Format_Grayscale8))},
        {"16-bit RGBA", Saved(Pattern(QImage::Format_RGBA64))},
        {"RGBA with its own gamma", WithChunk(Saved(Pattern(QImage::Format_ARGB32)), "gAMA",
                                              {std::byte{0}, std::byte{0}, std::byte{0x4E}, std::byte{0x20}})},
    };
    for (const auto& [name, png] : files) {
        SCOPED_TRACE(name);
        QImage expected;
        ASSERT_TRUE(expected.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG"));
        expected.setColorSpace(QColorSpace());  // Qt notes a file's gamma beside its pixels, as we do not
        const Image decoded = DecodePng(png);
        EXPECT_EQ(decoded.HasAlpha(), expected.hasAlphaChannel());
        EXPECT_EQ(ToQImage(decoded),
                  expected.convertToFormat(expected.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32));
        EXPECT_EQ(ToQImage(Premultiplied(decoded)), expected.convertToFormat(expected.hasAlphaChannel()
                                                                                 ? QImage::Format_ARGB32_Premultiplied
                                                                                 : QImage::Format_RGB32));
    }
    // Damaged files are refused, whichever way reads them: cut short, a data
    // byte changed under its chunk's CRC, or changed with a matching CRC (the
    // stream's own checksum then tells).
    const Bytes good = SavedWithFilter(Pattern(QImage::Format_ARGB32), PNG_ALL_FILTERS);
    const std::size_t inData = good.size() - 12 - 4 - 10;  // inside the last data chunk, before the checksum
    Bytes cut = good;
    cut.resize(cut.size() * 2 / 3);
    for (const Bytes& damaged : {cut, Bytes(40, std::byte{0x89}), WithFlippedByte(good, inData, false),
                                 WithFlippedByte(good, inData, true)})
        EXPECT_THROW(DecodePng(damaged), std::runtime_error);
}

// The pack writer rewrites 8-bit RGBA files for quick decoding with the very
// same pixels, and leaves every other file as it is.
TEST(ReencodeForQuickDecoding, KeepsThePixelsAndLeavesOtherFilesAlone) {
    const Bytes rgba = Saved(Pattern(QImage::Format_ARGB32));
    const Bytes rewritten = ReencodeForQuickDecoding(rgba);
    EXPECT_NE(rewritten, rgba);
    QImage before, after;
    ASSERT_TRUE(before.loadFromData(reinterpret_cast<const uchar*>(rgba.data()), int(rgba.size()), "PNG"));
    ASSERT_TRUE(after.loadFromData(reinterpret_cast<const uchar*>(rewritten.data()), int(rewritten.size()), "PNG"));
    EXPECT_EQ(after, before);

    Bytes cut = rgba;
    cut.resize(cut.size() * 2 / 3);
    for (const Bytes& other : {Saved(Pattern(QImage::Format_RGB32)), Saved(Pattern(QImage::Format_RGBA64)),
                               WithChunk(rgba, "gAMA", {std::byte{0}, std::byte{0}, std::byte{0x4E}, std::byte{0x20}}),
                               cut})
        EXPECT_EQ(ReencodeForQuickDecoding(other), other);
}

// The backdrop's pack and pictures prepared on their own thread are those
// the window would decode itself; a damaged pack fails both parts as a
// build that cannot run, and a picture that cannot be decoded is left to
// its user. The caller's own work on that thread is done either way.
TEST_F(PngPackTest, PreparedSkinMatchesWhatThePackGives) {
    const Bytes skin = Saved(Pattern(QImage::Format_ARGB32));
    const Bytes broken(skin.begin(), skin.begin() + 60);
    const Bytes good = pngpack::Build({{-1, skin}, {50, Png({4, 3}, Qt::red)}, {51, broken}});
    InstallPack(good);
    std::atomic<int> alongside{0};
    {
        PreparedSkin prepared(1, -1, {50, 51, 52}, [&] { ++alongside; });
        const PreparedSkin::Backdrop backdrop = prepared.TakeBackdrop();
        Image skin, picture;
        backdrop.pack.GetImage(-1, skin);
        backdrop.pack.GetImage(50, picture);
        EXPECT_EQ(backdrop.skin, Premultiplied(skin));
        const PreparedSkin::Pictures pictures = prepared.TakePictures();
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_EQ(pictures.at(50), picture);
    }
    Bytes damaged = good;
    damaged[damaged.size() / 2] ^= std::byte{0x01};
    InstallPack(damaged);
    {
        PreparedSkin prepared(1, -1, {50}, [&] { ++alongside; });
        for (const bool backdropPart : {true, false}) {
            try {
                backdropPart ? (void)prepared.TakeBackdrop() : (void)prepared.TakePictures();
                ADD_FAILURE() << "a damaged pack was taken";
            } catch (const Failure& failure) {
                EXPECT_EQ(failure.Reach(), FailureReach::Build);
            }
        }
    }  // the thread has ended
    EXPECT_EQ(alongside, 2);
}

}  // namespace
}  // namespace vorn
