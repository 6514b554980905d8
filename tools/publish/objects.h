#pragma once
// Digests and bzip2 objects of game files, streamed in blocks so that a
// file of any size needs only a few MiB of memory.
#include <cstdint>
#include <filesystem>
#include <string>

namespace vorn::publish {

struct ObjectInfo {
    std::string md5Hex;            // of the unpacked file
    std::int64_t objectSize = 0;   // length of the bzip2 stream
    std::int64_t unpackedSize = 0; // length of the file it unpacks to
};

// MD5 of a file as 32 lower-case hex digits; `size`, when given, receives
// the number of bytes digested. Throws PublishError.
std::string Md5OfFile(const std::filesystem::path& file, std::int64_t* size = nullptr);

// Compresses `source` (bzip2, 900 k blocks, like `bzip2 -9`) into `object`,
// digesting the source on the way. The object appears atomically: it is
// written beside its place and renamed, its folders created as needed.
// Throws PublishError.
ObjectInfo WriteObject(const std::filesystem::path& source, const std::filesystem::path& object);

// Where the object of a "/"-separated relative path lives under `outDir`.
std::filesystem::path ObjectPath(const std::filesystem::path& outDir, const std::string& slashPath);

}  // namespace vorn::publish
