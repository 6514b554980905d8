#include "tools/publish/manifest.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <sstream>

#include <pugixml.hpp>

#include "tools/publish/publish_error.h"

namespace vorn::publish {

std::string EncodeTimestamp(double value) {
    char text[17];
    std::snprintf(text, sizeof text, "%llx",
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
    return text;
}

double DecodeTimestamp(const std::string& text) {
    if (text.empty() || text.size() > 16 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); }))
        throw PublishError("invalid timestamp \"" + text + "\"");
    return std::bit_cast<double>(static_cast<std::uint64_t>(std::stoull(text, nullptr, 16)));
}

std::string ToManifestPath(const std::string& slashPath) {
    std::string path = slashPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string ToSlashPath(const std::string& manifestPath) {
    std::string path = manifestPath;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

Manifest ReadManifest(const std::filesystem::path& file) {
    Manifest manifest;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return manifest;

    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_file(file.c_str());
    const auto fail = [&](const std::string& why) {
        return PublishError("cannot read the previous manifest " + file.string() + ": " + why +
                            " (move it away to publish afresh)");
    };
    if (!parsed) throw fail(parsed.description());

    try {
        if (auto published = doc.document_element().attribute("published"))
            manifest.published = DecodeTimestamp(published.as_string());
    } catch (const PublishError& e) {
        throw fail(std::string(e.what()) + " in the list's published time");
    }
    bool first = true;
    for (pugi::xml_node node : doc.document_element().children()) {
        if (node.type() != pugi::node_element) continue;
        const std::string name = node.name();
        if (first && name == "self") {
            manifest.self = SelfEntry{node.attribute("path").as_string(), node.attribute("hash").as_string(),
                                      node.attribute("size").as_llong()};
            first = false;
            continue;
        }
        first = false;
        ManifestEntry entry;
        entry.path = node.attribute("path").as_string();
        entry.md5Hex = node.attribute("hash").as_string();
        entry.size = node.attribute("size").as_llong();
        entry.critical = name == "critical";
        entry.once = !node.attribute("once").empty();
        try {
            if (auto stamp = node.attribute("timestamp")) entry.timestamp = DecodeTimestamp(stamp.as_string());
        } catch (const PublishError& e) {
            throw fail(std::string(e.what()) + " at " + entry.path);
        }
        manifest.entries.push_back(std::move(entry));
    }
    return manifest;
}

std::string ManifestText(const Manifest& manifest) {
    pugi::xml_document doc;
    auto declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    auto root = doc.append_child("files");
    if (manifest.published > 0.0) root.append_attribute("published") = EncodeTimestamp(manifest.published).c_str();
    if (manifest.self) {
        auto self = root.append_child("self");
        self.append_attribute("path") = manifest.self->path.c_str();
        self.append_attribute("hash") = manifest.self->md5Hex.c_str();
        self.append_attribute("size") = static_cast<long long>(manifest.self->size);
    }
    for (const auto& entry : manifest.entries) {
        auto node = root.append_child(entry.critical ? "critical" : "normal");
        node.append_attribute("path") = entry.path.c_str();
        node.append_attribute("hash") = entry.md5Hex.c_str();
        node.append_attribute("size") = static_cast<long long>(entry.size);
        node.append_attribute("timestamp") = EncodeTimestamp(entry.timestamp).c_str();
        if (entry.once) node.append_attribute("once") = "once";
    }

    std::ostringstream text;
    doc.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    return text.str();
}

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

void WriteManifestAtomically(const Manifest& manifest, const std::filesystem::path& file) {
    WriteFileAtomically(file, ManifestText(manifest));
}

}  // namespace vorn::publish
