// SHA-1 through OpenSSL's libcrypto, which the launcher links statically.
#include "platform/sha1.h"

#include <openssl/evp.h>

#include "platform/library_error.h"

namespace platform {

Sha1Digest Sha1(std::span<const std::byte> bytes) {
    Sha1Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &length, EVP_sha1(),
                   nullptr) != 1 ||
        length != digest.size())
        throw PLATFORM_LIBRARY_ERROR("EVP_Digest");
    return digest;
}

}  // namespace platform
