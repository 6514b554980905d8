#pragma once
// files.xml as the launcher reads it: an optional `self` element first, then
// one `normal` or `critical` element per file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::publish {

struct ManifestEntry {
    std::string path;       // as written in the manifest: UTF-8, "\"-separated
    std::string md5Hex;     // 32 lower-case hex digits of the unpacked content
    std::int64_t size = 0;  // length of the .bz2 object
    double timestamp = 0.0; // newer content has a larger value
    bool critical = false;
    bool once = false;
};

struct SelfEntry {
    std::string path;  // a plain file name
    std::string md5Hex;
    std::int64_t size = 0;
};

struct Manifest {
    std::optional<SelfEntry> self;
    std::vector<ManifestEntry> entries;
    // The time of the publish that last changed the list (the root element's
    // `published` attribute; 0: none). It only grows, also when a publish
    // only removes files, so a launcher can tell an older list from a newer one.
    double published = 0.0;
};

// The timestamp attribute: hex digits of the double's 64-bit pattern.
std::string EncodeTimestamp(double value);
// Throws PublishError when `text` is not 1 to 16 hex digits.
double DecodeTimestamp(const std::string& text);

// Reads a manifest this tool (or an operator) wrote. A missing file yields an
// empty manifest; an unreadable one throws PublishError.
Manifest ReadManifest(const std::filesystem::path& file);

// The exact bytes of files.xml for `manifest`.
std::string ManifestText(const Manifest& manifest);

// New content for `file`, written to a temporary file beside it and flushed
// to the disk; Commit renames it into place, so a server never serves half a
// file. An uncommitted temporary file is removed. Throws PublishError.
class StagedFile {
public:
    StagedFile(std::filesystem::path file, std::string_view bytes);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    void Commit();

private:
    std::filesystem::path file_, temp_;
    bool committed_ = false;
};

// StagedFile and Commit in one step.
void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// WriteFileAtomically with the manifest's text.
void WriteManifestAtomically(const Manifest& manifest, const std::filesystem::path& file);

// "a\b.dat" for "a/b.dat" and back.
std::string ToManifestPath(const std::string& slashPath);
std::string ToSlashPath(const std::string& manifestPath);

}  // namespace vorn::publish
