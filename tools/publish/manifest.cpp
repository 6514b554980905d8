#include "tools/publish/manifest.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tools/publish/publish_error.h"

namespace vorn::publish {

vorn::Manifest ReadManifestFile(const std::filesystem::path& file) {
    vorn::Manifest manifest;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return manifest;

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
        if (const auto rejection = vorn::ReadManifest(bytes, manifest, true)) throw fail(*rejection);
    } catch (const vorn::EngineError& e) {
        throw fail(e.what());
    }
    return manifest;
}

std::string ManifestText(const vorn::Manifest& manifest) { return vorn::WriteManifest(manifest); }

StagedFile::StagedFile(std::filesystem::path file, std::string_view bytes)
    : file_(std::move(file)), temp_(file_.string() + ".tmp-" + std::to_string(::getpid())) {
    std::FILE* out = std::fopen(temp_.c_str(), "wb");
    if (!out) throw PublishError("cannot create " + temp_.string());
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() &&
                         std::fflush(out) == 0 && ::fsync(::fileno(out)) == 0;
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
        throw PublishError("cannot write " + temp_.string());
    }
}

StagedFile::~StagedFile() {
    std::error_code ec;
    if (!committed_) std::filesystem::remove(temp_, ec);
}

void StagedFile::Commit() {
    std::error_code ec;
    std::filesystem::rename(temp_, file_, ec);
    if (ec)
        throw PublishError("cannot move " + temp_.string() + " into place at " + file_.string() + ": " + ec.message());
    committed_ = true;
}

void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
    StagedFile(file, bytes).Commit();
}

}  // namespace vorn::publish
