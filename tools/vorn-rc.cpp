// vorn-rc: writes resources into a built executable (the build's resource step).
//
//   vorn-rc FILE [--rcdata ID=PATH]... [--rcdata-named NAME=PATH]... [--strings PATH]
//
// Existing resources of FILE are kept unless replaced. A strings file is read
// as platform/string_table.h describes.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/resources.h"
#include "platform/string_table.h"

namespace {

std::vector<std::byte> ToBytes(const std::string& s) {
    std::vector<std::byte> out(s.size());
    std::memcpy(out.data(), s.data(), s.size());
    return out;
}

void AddStrings(platform::ResourceArchive& archive, const std::string& path) {
    // Binary mode hands the parser the file's bytes without line-end translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& entry : platform::ParseStringTable(source, path))
        archive.Put({platform::ResourceType::String, entry.id}, ToBytes(entry.text));
}

// Splits at the first equals sign, so a path may contain more of them: "7=a=b.bin" gives "7" and
// "a=b.bin". An empty name is refused, an empty path is not.
std::pair<std::string, std::string> SplitAssignment(const std::string& arg) {
    auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) throw std::runtime_error("expected NAME=PATH, got " + arg);
    return {arg.substr(0, eq), arg.substr(eq + 1)};
}

}  // namespace

// Loads the archive, applies the options to it in order and writes it back once at the end. An
// exception from an option therefore skips the write. The exit code is 2 without arguments and 1
// after a reported failure.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: vorn-rc FILE [--rcdata ID=PATH]... [--rcdata-named NAME=PATH]... [--strings PATH]\n";
        return 2;
    }
    try {
        const std::string file = argv[1];
        auto archive = platform::ResourceArchive::ReadFrom(file);
        for (int i = 2; i < argc; ++i) {
            const std::string opt = argv[i];
            // Every option takes a value, so this check runs before the option is recognised and
            // before the index moves on.
            if (i + 1 >= argc) throw std::runtime_error("missing value after " + opt);
            const std::string value = argv[++i];
            if (opt == "--rcdata") {
                auto [id, path] = SplitAssignment(value);
                // The key here is a number, and text that does not start with one makes stoi throw
                // into the handler below. The named form passes its key on as text.
                archive.Put({platform::ResourceType::RcData, std::stoi(id)}, platform::ReadFileBytes(path));
            } else if (opt == "--rcdata-named") {
                auto [name, path] = SplitAssignment(value);
                archive.Put({platform::ResourceType::RcData, name}, platform::ReadFileBytes(path));
            } else if (opt == "--strings") {
                AddStrings(archive, value);
            } else {
                throw std::runtime_error("unknown option " + opt);
            }
        }
        archive.WriteInto(file);
    } catch (const std::exception& e) {
        std::cerr << "vorn-rc: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
