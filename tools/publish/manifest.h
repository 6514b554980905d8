#pragma once
// files.xml in the server folder: the one the previous run wrote, and files
// put in place whole. The format itself is the launcher's manifest unit.
#include <filesystem>
#include <string>
#include <string_view>

#include "manifest/manifest.h"

#include "platform/atomic_file.h"

namespace vorn::publish {

// Reads the manifest a previous run (or an operator) wrote, by the launcher's
// rules, with the list's published time. A missing file yields an empty
// manifest; one that cannot be read throws PublishError.
vorn::Manifest ReadManifestFile(const std::filesystem::path& file);

// The exact bytes of files.xml for `manifest`.
std::string ManifestText(const vorn::Manifest& manifest);

// New content for `file`, written to a temporary file beside it and flushed
// to the disk; Commit renames it into place, so a server never serves half a
// file. An uncommitted temporary file is removed. Throws PublishError.
class StagedFile {
public:
    StagedFile(std::filesystem::path file, std::string_view bytes);
    void Commit();

private:
    platform::AtomicFile file_;
    std::filesystem::path target_;
};

// StagedFile and Commit in one step.
void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace vorn::publish
