// SHA-1 through Windows' own cryptography (CNG), as MD5 is (md5.cpp).
#include "platform/sha1.h"

#include <windows.h>
#include <bcrypt.h>

#include <memory>

#include "platform/library_error.h"

namespace platform {

Sha1Digest Sha1(std::span<const std::byte> bytes) {
    // Opened once, on the first call, and shared by later ones; initialisation of a local static
    // is thread-safe. A failed open is kept as null, so every later call throws as well.
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        return BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA1_ALGORITHM, nullptr, 0)) ? handle
                                                                                                         : nullptr;
    }();
    // Destroys the hash on every way out, including the throws below.
    struct Deleter {
        void operator()(void* hash) const { ::BCryptDestroyHash(hash); }
    };
    BCRYPT_HASH_HANDLE handle = nullptr;
    if (!provider || !BCRYPT_SUCCESS(::BCryptCreateHash(provider, &handle, nullptr, 0, nullptr, 0, 0)))
        throw PLATFORM_LIBRARY_ERROR("BCryptCreateHash");
    const std::unique_ptr<void, Deleter> hash(handle);
    auto* p = reinterpret_cast<PUCHAR>(const_cast<std::byte*>(bytes.data()));
    for (std::size_t left = bytes.size(); left > 0;) {
        // The length parameter is a 32-bit ULONG, so larger input goes in pieces of at most 1 GiB:
        // 2.5 GiB takes three calls. Empty input takes none and still yields a valid digest.
        const ULONG chunk = static_cast<ULONG>(left < (1u << 30) ? left : (1u << 30));
        if (!BCRYPT_SUCCESS(::BCryptHashData(hash.get(), p, chunk, 0))) throw PLATFORM_LIBRARY_ERROR("BCryptHashData");
        p += chunk;
        left -= chunk;
    }
    Sha1Digest digest{};
    // The length passed must equal the hash's own, 20 bytes for SHA-1, or the call fails.
    if (!BCRYPT_SUCCESS(::BCryptFinishHash(hash.get(), reinterpret_cast<PUCHAR>(digest.data()), digest.size(), 0)))
        throw PLATFORM_LIBRARY_ERROR("BCryptFinishHash");
    return digest;
}

}  // namespace platform
