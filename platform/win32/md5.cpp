// MD5 through Windows' own cryptography (CNG): no library to ship.
#include "platform/md5.h"

#include <windows.h>
#include <bcrypt.h>

#include "platform/library_error.h"

namespace platform {
namespace {

// The algorithm provider, opened once and shared by all digests (CNG allows that).
BCRYPT_ALG_HANDLE Md5Provider() {
    // Initialisation of a function-local static runs once even when threads race here; the others
    // wait for it. A failed open is remembered as null too, so it is not retried and each later
    // Restart throws.
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        return BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr, 0)) ? handle
                                                                                                        : nullptr;
    }();
    return provider;
}

}  // namespace

struct Md5::Context {
    struct Deleter {
        void operator()(void* hash) const { ::BCryptDestroyHash(hash); }
    };
    std::unique_ptr<void, Deleter> hash;
};

Md5::Md5() : context_(std::make_unique<Context>()) { Restart(); }
Md5::~Md5() = default;
Md5::Md5(Md5&&) noexcept = default;
Md5& Md5::operator=(Md5&&) noexcept = default;

void Md5::Restart() {
    // Dropping the old hash first means a failed create leaves none, and Update and Final then
    // return false.
    context_->hash.reset();
    BCRYPT_HASH_HANDLE hash = nullptr;
    const BCRYPT_ALG_HANDLE provider = Md5Provider();
    // The null object buffer with size 0 has CNG allocate the hash's memory itself.
    if (!provider || !BCRYPT_SUCCESS(::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0)))
        throw PLATFORM_LIBRARY_ERROR("BCryptCreateHash");
    context_->hash.reset(hash);
}

bool Md5::Update(const void* data, std::size_t size) {
    if (!context_->hash) return false;
    auto* p = static_cast<PUCHAR>(const_cast<void*>(data));
    while (size > 0) {
        // BCryptHashData counts in a 32-bit ULONG, so larger input goes in pieces of at most 1
        // GiB: 2.5 GiB takes three calls.
        const ULONG chunk = static_cast<ULONG>(size < (1u << 30) ? size : (1u << 30));
        if (!BCRYPT_SUCCESS(::BCryptHashData(context_->hash.get(), p, chunk, 0))) return false;
        p += chunk;
        size -= chunk;
    }
    return true;
}

bool Md5::Final(Md5Digest& out) {
    if (!context_->hash) return false;
    // CNG requires the output size to match MD5's 16 bytes exactly.
    const bool ok = BCRYPT_SUCCESS(::BCryptFinishHash(context_->hash.get(), out.data(), out.size(), 0));
    context_->hash.reset();  // a finished hash takes no more data
    return ok;
}

}  // namespace platform
