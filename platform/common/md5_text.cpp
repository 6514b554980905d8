// The digest as text, the same on every system.
#include "platform/library_error.h"
#include "platform/md5.h"

namespace platform {

std::string ToHex(const Md5Digest& digest) {
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (auto b : digest) {
        // The high half comes first, so the byte 0x3f becomes "3f" and a digest keeps its leading
        // zeros.
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

std::string Md5Hex(std::string_view bytes) {
    Md5 md5;
    Md5Digest digest{};
    // Throwing keeps a failed computation from passing as the text of the zeroed digest.
    if (!md5.Update(bytes.data(), bytes.size())) throw PLATFORM_LIBRARY_ERROR("MD5_Update");
    if (!md5.Final(digest)) throw PLATFORM_LIBRARY_ERROR("MD5_Final");
    return ToHex(digest);
}

}  // namespace platform
