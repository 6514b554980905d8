// packwright: writes the skin's image pack resource.
//
//   packwright OUT.bin NUMBER=FILE.png...
//
// The images go into the pack in the order given (the first at offset 0);
// the result is the scrambled, digest-carrying resource that ImagePack reads.
// Every file must be a PNG file (signature to IEND chunk); 8-bit RGBA files
// are written anew with the same pixels in a form that decodes quicker.
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "skin/image_pack.h"
#include "skin/png_reencode.h"
#include "platform/atomic_file.h"
#include "platform/files.h"

namespace {

void WriteFile(const std::string& path, const std::vector<std::byte>& bytes) {
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (const int error = platform::ReplaceFile(path, content); error != 0)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
}

std::pair<std::int32_t, std::vector<std::byte>> ReadImageArgument(const std::string& arg) {
    const auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) throw std::runtime_error("expected NUMBER=FILE.png, got " + arg);
    std::size_t used = 0;
    const long long number = std::stoll(arg.substr(0, eq), &used);
    if (used != eq || number < INT32_MIN || number > INT32_MAX)
        throw std::runtime_error("not an image number: " + arg.substr(0, eq));
    auto png = platform::ReadFileBytes(arg.substr(eq + 1));
    // The reader finds each image's end by its chunks: refuse anything else.
    const auto whole = vorn::pngpack::PngFileAt(png, 0, png.size());
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0 || whole.size() != png.size() ||
        std::memcmp(png.data() + png.size() - 8, "IEND", 4) != 0)
        throw std::runtime_error(arg.substr(eq + 1) + " is not a complete PNG file");
    // The window decodes these at every start: rows without filters decode
    // in about half the time, for a few more bytes.
    return {static_cast<std::int32_t>(number), vorn::ReencodeForQuickDecoding(png)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: packwright OUT.bin NUMBER=FILE.png...\n";
        return 2;
    }
    try {
        std::vector<std::pair<std::int32_t, std::vector<std::byte>>> images;
        std::size_t total = 0;
        for (int i = 2; i < argc; ++i) {
            images.push_back(ReadImageArgument(argv[i]));
            total += images.back().second.size();
        }
        // Offsets are 32-bit.
        if (total > UINT32_MAX) throw std::runtime_error("the images exceed 4 GiB");
        WriteFile(argv[1], vorn::pngpack::Build(images));
    } catch (const std::exception& e) {
        std::cerr << "packwright: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
