/*
 * Turns files.xml into a manifest and back, and puts files in place in two steps. Constructing a
 * StagedFile does the slow work that can fail, and Commit only renames, so a caller can stage one
 * file, finish others and then switch it in.
 */
#include "tools/publish/manifest.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/files.h"
#include "tools/publish/publish_error.h"

namespace vorn::publish {

vorn::Manifest ReadManifestFile(const std::filesystem::path& file) {
    vorn::Manifest manifest;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return manifest;

    // Gives every failure below the same wording and way out, whether the file could not be read
    // or its content was refused.
    const auto fail = [&](const std::string& why) {
        return PublishError("cannot read the previous manifest " + file.string() + ": " + why +
                            " (move it away to publish afresh)");
    };
    std::string bytes;
    try {
        const std::vector<std::byte> content = platform::ReadFileBytes(file);
        bytes.assign(reinterpret_cast<const char*>(content.data()), content.size());
    } catch (const std::runtime_error& e) {
        throw fail(e.what());
    }
    try {
        // A refused list comes back as a text and other failures as an EngineError; both leave
        // here as PublishError.
        if (const auto rejection = vorn::ReadManifest(bytes, manifest, true)) throw fail(*rejection);
    } catch (const vorn::EngineError& e) {
        throw fail(e.what());
    }
    return manifest;
}

std::string ManifestText(const vorn::Manifest& manifest) { return vorn::WriteManifest(manifest); }

// file_ copies the path before target_ moves it away. Members are initialised in the order of
// their declaration, so file_ must stay declared first.
StagedFile::StagedFile(std::filesystem::path file, std::string_view bytes)
    : file_(file), target_(std::move(file)) {
    if (!file_.IsOpen()) throw PublishError("cannot create " + file_.TemporaryPath().string());
    // On the disk in full before anything is renamed.
    if (!file_.Write(bytes) || !file_.Sync()) throw PublishError("cannot write " + file_.TemporaryPath().string());
}

void StagedFile::Commit() {
    if (const int error = file_.Commit(); error != 0)
        throw PublishError("cannot move " + file_.TemporaryPath().string() + " into place at " + target_.string() +
                           ": " + std::strerror(error));
}

void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
    StagedFile(file, bytes).Commit();
}

}  // namespace vorn::publish
