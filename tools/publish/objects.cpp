/*
 * Streams files through MD5 and, for objects, through bzip2 as well. ReadBlocks drives both uses:
 * it hands each block to a callback, which updates the digest and may feed the compressor.
 * Failures of the system or of a library become PublishError, so a caller that gets a result knows
 * that the whole file went through.
 */
#include "tools/publish/objects.h"

#include <cstring>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/bzip2.h"
#include "platform/files.h"
#include "platform/md5.h"
#include "platform/system_error.h"
#include "tools/publish/publish_error.h"

namespace vorn::publish {

namespace {

// 1 MiB. A file of 2.5 MiB takes at least three reads with data, and one more that returns 0 and
// ends the loop.
constexpr std::size_t kBlockSize = 1 << 20;

// Takes the text from the last system error, so call it right after the call that failed, before
// another can replace that error.
std::string SystemError(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + platform::SystemError::Last().Text();
}

// The digest's text; the library failing here is an internal error.
std::string FinishHex(platform::Md5& digest) {
    platform::Md5Digest value{};
    if (!digest.Final(value)) throw PublishError("EVP_DigestFinal_ex failed");
    return platform::ToHex(value);
}

void Update(platform::Md5& digest, const void* data, std::size_t size) {
    if (!digest.Update(data, size)) throw PublishError("EVP_DigestUpdate failed");
}

// Reads a whole file block by block into `consume`.
template <typename Consume>
void ReadBlocks(const std::filesystem::path& file, Consume&& consume) {
    platform::UniqueFd in = platform::OpenForReading(file);
    if (!in) throw PublishError(SystemError("cannot open", file));
    platform::AdviseSequentialReading(in.Get());
    std::vector<char> block(kBlockSize);
    for (;;) {
        const long n = platform::ReadSome(in.Get(), block.data(), block.size());
        if (n < 0) throw PublishError(SystemError("cannot read", file));
        if (n == 0) return;
        // Only the first n bytes are valid: a read may return less than a full block, and the rest
        // still holds older data.
        consume(block.data(), static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string Md5OfFile(const std::filesystem::path& file, std::int64_t* size) {
    platform::Md5 digest;
    std::int64_t total = 0;
    ReadBlocks(file, [&](const char* data, std::size_t n) {
        Update(digest, data, n);
        total += static_cast<std::int64_t>(n);
    });
    // Set only after the whole file was read; when reading throws, the caller's value stays as it
    // was.
    if (size) *size = total;
    return FinishHex(digest);
}

ObjectInfo WriteObject(const std::filesystem::path& source, const std::filesystem::path& object) {
    std::error_code ec;
    std::filesystem::create_directories(object.parent_path(), ec);
    if (ec) throw PublishError("cannot create folder " + object.parent_path().string() + ": " + ec.message());

    // Whatever goes wrong below, no half-written object stays behind.
    platform::AtomicFile out(object);
    if (!out.IsOpen())
        throw PublishError("cannot create " + out.TemporaryPath().string() + ": " + std::strerror(out.Error()));
    // The compressor calls this whenever it has output, so compressed bytes go straight to the
    // temporary file and are not gathered in memory.
    const auto writeOut = [&](const char* data, std::size_t size) {
        if (!out.Write(data, size))
            throw PublishError("cannot write " + out.TemporaryPath().string() + ": " + std::strerror(out.Error()));
    };
    const auto compressed = [](int status, int expected) {
        if (status != expected) throw PublishError("BZ2_bzCompress failed: " + std::to_string(status));
    };
    platform::Md5 digest;
    platform::Bzip2Compressor compressor;
    if (compressor.InitStatus() != BZ_OK)
        throw PublishError("BZ2_bzCompressInit failed: " + std::to_string(compressor.InitStatus()));
    std::int64_t unpackedSize = 0;
    ReadBlocks(source, [&](const char* data, std::size_t size) {
        // Digest and compressor see the same bytes from one read, so the MD5 belongs to exactly
        // what the object unpacks to, even if the source changes between two runs.
        Update(digest, data, size);
        unpackedSize += static_cast<std::int64_t>(size);
        compressed(compressor.Feed(data, size, writeOut), BZ_RUN_OK);
    });
    // Finish writes out what the compressor still holds and ends the stream. It must come before
    // Commit, or a truncated object would be renamed into place, and before TotalOut is read for
    // the object's size.
    compressed(compressor.Finish(writeOut), BZ_STREAM_END);
    if (const int error = out.Commit(); error != 0)
        throw PublishError("cannot move " + out.TemporaryPath().string() + " to " + object.string() + ": " +
                           std::strerror(error));
    return ObjectInfo{FinishHex(digest), compressor.TotalOut(), unpackedSize};
}

// The suffix is added to the whole name, not put in place of the extension: bin/a.dat becomes
// bin/a.dat.bz2, so a.dat and a.txt keep separate objects.
std::filesystem::path ObjectPath(const std::filesystem::path& outDir, const std::string& slashPath) {
    return outDir / (slashPath + ".bz2");
}

}  // namespace vorn::publish
