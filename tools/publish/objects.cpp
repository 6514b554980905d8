/*
 * Compresses source files into the bzip2 and zstd objects that are published, and reports their
 * sizes and MD5 digests. The source is read once, block by block, and each block goes to the
 * digest and the compressors, whose output an ObjectFile collects in a temporary file. An object
 * takes its place only when compression has ended, so a failure before that leaves the old one
 * alone. StagedObjects delays this further for a group of objects: it hands out ".new" names,
 * renames them together later and removes what was not moved.
 */
#include "tools/publish/objects.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/bzip2.h"
#include "platform/files.h"
#include "platform/md5.h"
#include "platform/system_error.h"
#include "platform/zstd.h"
#include "tools/publish/publish_error.h"

namespace vorn::publish {

namespace {

constexpr std::size_t kBlockSize = 1 << 20;

// Reads the system's last error, so call it directly after the failed call, before another one
// changes it.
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
    // The descriptor is closed on every way out, also when consume throws.
    platform::UniqueFd in = platform::OpenForReading(file);
    if (!in) throw PublishError(SystemError("cannot open", file));
    platform::AdviseSequentialReading(in.Get());
    std::vector<char> block(kBlockSize);
    for (;;) {
        // A read may bring fewer bytes than the block holds, so only n bytes are passed on. An
        // empty file ends here without a call to consume.
        const long n = platform::ReadSome(in.Get(), block.data(), block.size());
        if (n < 0) throw PublishError(SystemError("cannot read", file));
        if (n == 0) return;
        consume(block.data(), static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string Md5OfFile(const std::filesystem::path& file, std::int64_t* size) {
    platform::Md5 digest;
    std::int64_t total = 0;
    ReadBlocks(file, [&](const char* data, std::size_t n) {
        Update(digest, data, n);
        // Counts the bytes that were read instead of asking the file system, so size and digest
        // describe the same content.
        total += static_cast<std::int64_t>(n);
    });
    if (size) *size = total;
    return FinishHex(digest);
}

namespace {

// One object being written: its bytes go to a file beside its place, which
// takes the place once the object is whole; `digest`, when given, digests them.
class ObjectFile {
public:
    // The temporary file lies in the object's folder, so Prepared makes that folder before out_
    // opens it.
    explicit ObjectFile(const std::filesystem::path& object) : out_(Prepared(object)), object_(object) {
        if (!out_.IsOpen())
            throw PublishError("cannot create " + out_.TemporaryPath().string() + ": " + std::strerror(out_.Error()));
    }
    void Write(const char* data, std::size_t size) {
        if (!out_.Write(data, size))
            throw PublishError("cannot write " + out_.TemporaryPath().string() + ": " + std::strerror(out_.Error()));
        // Digests what goes into the file, that is the compressed bytes, and only after they were
        // written.
        if (digest_) Update(*digest_, data, size);
        written_ += static_cast<std::int64_t>(size);
    }
    // Call it before the first Write, or the digest misses bytes. The digest is not owned and must
    // outlive the writing.
    void DigestWith(platform::Md5& digest) { digest_ = &digest; }
    std::int64_t Written() const { return written_; }
    void Commit() {
        if (const int error = out_.Commit(); error != 0)
            throw PublishError("cannot move " + out_.TemporaryPath().string() + " to " + object_.string() + ": " +
                               std::strerror(error));
    }

private:
    // Static because it runs while the members are still being built; it returns its argument so
    // that it fits into the initializer. A folder that exists already is no error.
    static const std::filesystem::path& Prepared(const std::filesystem::path& object) {
        std::error_code ec;
        std::filesystem::create_directories(object.parent_path(), ec);
        if (ec) throw PublishError("cannot create folder " + object.parent_path().string() + ": " + ec.message());
        return object;
    }

    // Whatever goes wrong, no half-written object stays behind.
    platform::AtomicFile out_;
    std::filesystem::path object_;
    platform::Md5* digest_ = nullptr;
    std::int64_t written_ = 0;
};

// A zstd compression into `file`, checked at every step.
class ZstdObjectCompression {
public:
    ZstdObjectCompression(ObjectFile& file, std::int64_t contentSize)
        : sink_{file}, compressor_(ZstdObjectLevel, 0, contentSize, Workers(contentSize)) {
        // A compressor that failed to start throws here, so Feed and Finish never meet one.
        Check(compressor_.InitStatus());
    }
    void Feed(const char* data, std::size_t size) { Check(compressor_.Feed(data, size, sink_)); }
    // Writes what the compressor still holds and the frame's end, so it must come before the
    // file's Commit.
    void Finish() { Check(compressor_.Finish(sink_)); }

private:
    struct Sink {
        ObjectFile& file;
        void operator()(const char* data, std::size_t size) const { file.Write(data, size); }
    };
    static void Check(std::size_t status) {
        if (status != 0) throw PublishError("ZSTD_compressStream2 failed: " + platform::ZstdErrorText(status));
    }
    static int Workers(std::int64_t contentSize) {
        // With 0 workers zstd compresses on the calling thread. hardware_concurrency may return 0
        // when it cannot tell, hence at least 1 for large files.
        return contentSize >= LargeFileBytes ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) : 0;
    }
    Sink sink_;
    platform::ZstdCompressor compressor_;
};

// Does not throw: a source that cannot be opened is reported by ReadBlocks, with the system's
// reason.
std::int64_t SourceSize(const std::filesystem::path& source) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(source, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);  // not known: the frame says nothing of it
}

}  // namespace

ObjectInfo WriteObjects(const std::filesystem::path& source, const std::filesystem::path& object,
                        const std::filesystem::path& zstdObject) {
    // Both files are opened before any compression, so a folder that cannot be written fails
    // early.
    ObjectFile bzip2File(object);
    ObjectFile zstdFile(zstdObject);
    platform::Md5 zstdDigest;
    zstdFile.DigestWith(zstdDigest);
    // bzip2 reports success differently at each step, BZ_RUN_OK while feeding and BZ_STREAM_END at
    // the end, so the caller names the one it expects.
    const auto compressed = [](int status, int expected) {
        if (status != expected) throw PublishError("BZ2_bzCompress failed: " + std::to_string(status));
    };
    const auto writeBzip2 = [&](const char* data, std::size_t size) { bzip2File.Write(data, size); };
    platform::Md5 digest;
    platform::Bzip2Compressor compressor;
    if (compressor.InitStatus() != BZ_OK)
        throw PublishError("BZ2_bzCompressInit failed: " + std::to_string(compressor.InitStatus()));
    ZstdObjectCompression zstd(zstdFile, SourceSize(source));
    std::int64_t unpackedSize = 0;
    // One pass feeds all three, so the digest and size belong to the very bytes in both objects.
    ReadBlocks(source, [&](const char* data, std::size_t size) {
        Update(digest, data, size);
        unpackedSize += static_cast<std::int64_t>(size);
        compressed(compressor.Feed(data, size, writeBzip2), BZ_RUN_OK);
        zstd.Feed(data, size);
    });
    compressed(compressor.Finish(writeBzip2), BZ_STREAM_END);
    zstd.Finish();
    // Neither object moves before both compressions have ended without an error.
    zstdFile.Commit();
    bzip2File.Commit();
    // The first digest is that of the unpacked source, the one inside ZstdObjectInfo that of the
    // compressed file.
    return ObjectInfo{FinishHex(digest), compressor.TotalOut(), unpackedSize,
                      ZstdObjectInfo{zstdFile.Written(), FinishHex(zstdDigest)}};
}

// For a source whose zstd object alone is wanted: the digest returned is that of the compressed
// bytes, and the source itself is not digested.
ZstdObjectInfo WriteZstdObject(const std::filesystem::path& source, const std::filesystem::path& zstdObject) {
    ObjectFile file(zstdObject);
    platform::Md5 digest;
    file.DigestWith(digest);
    ZstdObjectCompression zstd(file, SourceSize(source));
    ReadBlocks(source, [&](const char* data, std::size_t size) { zstd.Feed(data, size); });
    zstd.Finish();
    file.Commit();
    return ZstdObjectInfo{file.Written(), FinishHex(digest)};
}

// Removes what PutInPlace did not move. Errors are dropped, as a destructor must not throw, and a
// name whose file was never written is none.
StagedObjects::~StagedObjects() {
    for (const auto& [staged, place] : staged_) {
        std::error_code ec;
        std::filesystem::remove(staged, ec);
    }
}

std::filesystem::path StagedObjects::StageFor(const std::filesystem::path& place) {
    std::filesystem::path staged = place;
    // Added to the full name, so "a.bz2" is staged as "a.bz2.new" in the same folder and the later
    // rename stays on one file system.
    staged += ".new";
    std::lock_guard lock(mutex_);
    // Noted before the file exists, so one left half done is removed too. The lock lets several
    // threads stage objects at once.
    staged_.emplace_back(staged, place);
    return staged;
}

void StagedObjects::PutInPlace() {
    std::lock_guard lock(mutex_);
    // Each entry leaves the list once moved. If the second of three fails, the first stays in
    // place, and the second and third remain listed for the destructor to remove.
    for (auto it = staged_.begin(); it != staged_.end(); it = staged_.erase(it)) {
        std::error_code ec;
        std::filesystem::rename(it->first, it->second, ec);
        if (ec)
            throw PublishError("cannot move " + it->first.string() + " into place at " + it->second.string() + ": " +
                               ec.message());
    }
}

std::filesystem::path ObjectPath(const std::filesystem::path& outDir, const std::string& slashPath) {
    // "bin/game.exe" becomes "bin/game.exe.bz2" under outDir. The path must be relative, since
    // joining an absolute one would drop outDir.
    return outDir / (slashPath + ".bz2");
}

std::filesystem::path ZstdObjectPath(const std::filesystem::path& outDir, const std::string& slashPath) {
    return outDir / (slashPath + ".zst");
}

}  // namespace vorn::publish
