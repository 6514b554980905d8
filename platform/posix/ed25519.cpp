// Ed25519 through OpenSSL's libcrypto.
#include "platform/ed25519.h"

#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>

namespace platform {
namespace {

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

bool Ed25519SignatureValid(std::string_view message, std::string_view signature, std::string_view publicKey) {
    if (signature.size() != 64 || publicKey.size() != 32) return false;
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(publicKey), publicKey.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    // Ed25519 hashes the message itself: no digest is named.
    const bool valid =
        key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(ctx.get(), Bytes(signature), signature.size(), Bytes(message), message.size()) == 1;
    ERR_clear_error();  // a refusal leaves nothing behind for the TLS code on this thread
    return valid;
}

}  // namespace platform
