// OpenSSL's libcrypto for the launcher program, loaded at its first use
// instead of at start: mapping and binding it costs about a millisecond of
// every start, and the window's first paint needs none of it (the skin's
// pack digest comes from libgcrypt, which the toolkit's libraries load
// anyway). The update pass uses it for file digests and the list's
// signature; libcurl's TLS brings the same library. These definitions stand
// in for libcrypto's own in the launcher (which then does not need the
// library at link time). Tests and tools link libcrypto itself.
#include <openssl/err.h>
#include <openssl/evp.h>

#include "platform/posix/lazy_library.h"

namespace {

struct Crypto;
#define VORN_REAL(name) \
    static const auto real = platform::lazy::Real<Crypto, decltype(&::name)>("libcrypto.so.3", #name)

}  // namespace

extern "C" {

void ERR_clear_error(void) {
    VORN_REAL(ERR_clear_error);
    if (real) real();
}

EVP_MD_CTX* EVP_MD_CTX_new(void) {
    VORN_REAL(EVP_MD_CTX_new);
    return real ? real() : nullptr;
}

void EVP_MD_CTX_free(EVP_MD_CTX* context) {
    VORN_REAL(EVP_MD_CTX_free);
    if (real) real(context);
}

// Without the library there is no context to use: every digest call fails.
const EVP_MD* EVP_md5(void) {
    VORN_REAL(EVP_md5);
    return real ? real() : nullptr;
}

int EVP_DigestInit_ex(EVP_MD_CTX* context, const EVP_MD* type, ENGINE* engine) {
    VORN_REAL(EVP_DigestInit_ex);
    return real ? real(context, type, engine) : 0;
}

int EVP_DigestUpdate(EVP_MD_CTX* context, const void* data, size_t size) {
    VORN_REAL(EVP_DigestUpdate);
    return real ? real(context, data, size) : 0;
}

int EVP_DigestFinal_ex(EVP_MD_CTX* context, unsigned char* digest, unsigned int* size) {
    VORN_REAL(EVP_DigestFinal_ex);
    return real ? real(context, digest, size) : 0;
}

EVP_PKEY* EVP_PKEY_new_raw_public_key(int type, ENGINE* engine, const unsigned char* key, size_t size) {
    VORN_REAL(EVP_PKEY_new_raw_public_key);
    return real ? real(type, engine, key, size) : nullptr;
}

void EVP_PKEY_free(EVP_PKEY* key) {
    VORN_REAL(EVP_PKEY_free);
    if (real) real(key);
}

int EVP_DigestVerifyInit(EVP_MD_CTX* context, EVP_PKEY_CTX** keyContext, const EVP_MD* type, ENGINE* engine,
                         EVP_PKEY* key) {
    VORN_REAL(EVP_DigestVerifyInit);
    return real ? real(context, keyContext, type, engine, key) : 0;
}

int EVP_DigestVerify(EVP_MD_CTX* context, const unsigned char* signature, size_t signatureSize,
                     const unsigned char* message, size_t messageSize) {
    VORN_REAL(EVP_DigestVerify);
    return real ? real(context, signature, signatureSize, message, messageSize) : 0;
}

}  // extern "C"
