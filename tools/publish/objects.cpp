#include "tools/publish/objects.h"

#include <bzlib.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "tools/publish/publish_error.h"

namespace vorn::publish {

namespace {

constexpr std::size_t kBlockSize = 1 << 20;

std::string SystemError(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

struct EvpContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// An MD5 digest under construction.
class Md5Digest {
public:
    Md5Digest() : context_(EVP_MD_CTX_new()) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) != 1)
            throw PublishError("EVP_DigestInit_ex(MD5) failed");
    }
    void Update(const void* data, std::size_t size) {
        if (EVP_DigestUpdate(context_.get(), data, size) != 1) throw PublishError("EVP_DigestUpdate failed");
    }
    std::string FinishHex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1)
            throw PublishError("EVP_DigestFinal_ex failed");
        static const char kDigits[] = "0123456789abcdef";
        std::string hex;
        for (unsigned int i = 0; i < length; ++i) {
            hex += kDigits[digest[i] >> 4];
            hex += kDigits[digest[i] & 15];
        }
        return hex;
    }

private:
    std::unique_ptr<EVP_MD_CTX, EvpContextFree> context_;
};

// A bzip2 compression stream, ended when it goes out of scope.
class Bz2Compressor {
public:
    Bz2Compressor() {
        const int status = BZ2_bzCompressInit(&stream_, 9, 0, 0);
        if (status != BZ_OK) throw PublishError("BZ2_bzCompressInit failed: " + std::to_string(status));
    }
    ~Bz2Compressor() { BZ2_bzCompressEnd(&stream_); }
    Bz2Compressor(const Bz2Compressor&) = delete;
    Bz2Compressor& operator=(const Bz2Compressor&) = delete;

    // Feeds `size` bytes (or finishes the stream when `finish`), handing
    // every produced block to `sink`.
    template <typename Sink>
    void Run(const char* data, std::size_t size, bool finish, Sink&& sink) {
        stream_.next_in = const_cast<char*>(data);
        stream_.avail_in = static_cast<unsigned>(size);
        const int action = finish ? BZ_FINISH : BZ_RUN;
        for (;;) {
            stream_.next_out = output_.data();
            stream_.avail_out = static_cast<unsigned>(output_.size());
            const int status = BZ2_bzCompress(&stream_, action);
            const bool ok = finish ? (status == BZ_FINISH_OK || status == BZ_STREAM_END) : status == BZ_RUN_OK;
            if (!ok) throw PublishError("BZ2_bzCompress failed: " + std::to_string(status));
            const std::size_t produced = output_.size() - stream_.avail_out;
            if (produced) sink(output_.data(), produced);
            if (finish ? status == BZ_STREAM_END : stream_.avail_in == 0) return;
        }
    }

    std::int64_t TotalOut() const {
        return (static_cast<std::int64_t>(stream_.total_out_hi32) << 32) | stream_.total_out_lo32;
    }

private:
    bz_stream stream_{};
    std::vector<char> output_ = std::vector<char>(kBlockSize);
};

// Reads a whole file block by block into `consume`.
template <typename Consume>
void ReadBlocks(const std::filesystem::path& file, Consume&& consume) {
    platform::UniqueFd in = platform::OpenForReading(file);
    if (!in) throw PublishError(SystemError("cannot open", file));
    ::posix_fadvise(in.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<char> block(kBlockSize);
    for (;;) {
        const long n = platform::ReadSome(in.Get(), block.data(), block.size());
        if (n < 0) throw PublishError(SystemError("cannot read", file));
        if (n == 0) return;
        consume(block.data(), static_cast<std::size_t>(n));
    }
}

// A name beside `target` that no other writer uses at the same time.
std::filesystem::path TemporaryBeside(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    return target.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

std::string Md5OfFile(const std::filesystem::path& file, std::int64_t* size) {
    Md5Digest digest;
    std::int64_t total = 0;
    ReadBlocks(file, [&](const char* data, std::size_t n) {
        digest.Update(data, n);
        total += static_cast<std::int64_t>(n);
    });
    if (size) *size = total;
    return digest.FinishHex();
}

ObjectInfo WriteObject(const std::filesystem::path& source, const std::filesystem::path& object) {
    std::error_code ec;
    std::filesystem::create_directories(object.parent_path(), ec);
    if (ec) throw PublishError("cannot create folder " + object.parent_path().string() + ": " + ec.message());

    const std::filesystem::path temp = TemporaryBeside(object);
    platform::UniqueFd out = platform::CreateForWriting(temp);
    if (!out) throw PublishError(SystemError("cannot create", temp));
    // Whatever goes wrong below, no half-written object stays behind.
    struct RemoveOnFailure {
        const std::filesystem::path& path;
        bool armed = true;
        ~RemoveOnFailure() {
            std::error_code ignored;
            if (armed) std::filesystem::remove(path, ignored);
        }
    } cleanup{temp};

    const auto writeOut = [&](const char* data, std::size_t size) {
        if (platform::WriteAll(out.Get(), data, size) != size) throw PublishError(SystemError("cannot write", temp));
    };
    Md5Digest digest;
    Bz2Compressor compressor;
    std::int64_t unpackedSize = 0;
    ReadBlocks(source, [&](const char* data, std::size_t size) {
        digest.Update(data, size);
        unpackedSize += static_cast<std::int64_t>(size);
        compressor.Run(data, size, false, writeOut);
    });
    compressor.Run(nullptr, 0, true, writeOut);
    if (!out.Reset()) throw PublishError(SystemError("cannot write", temp));

    std::filesystem::rename(temp, object, ec);
    if (ec) throw PublishError("cannot move " + temp.string() + " to " + object.string() + ": " + ec.message());
    cleanup.armed = false;
    return ObjectInfo{digest.FinishHex(), compressor.TotalOut(), unpackedSize};
}

std::filesystem::path ObjectPath(const std::filesystem::path& outDir, const std::string& slashPath) {
    return outDir / (slashPath + ".bz2");
}

}  // namespace vorn::publish
