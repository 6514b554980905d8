/*
 * Verifies an update list's exact bytes against a raw Ed25519 signature through OpenSSL's EVP
 * calls, using a public key kept in the program's resources. A missing key resource yields
 * nullopt, which stays distinct from a key that fails verification, and each refusal reason maps
 * to a complete message.
 */
#include "Units/ManifestSignature.h"

#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "platform/resources.h"

namespace vorn {
namespace {

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

std::optional<std::string> ConfiguredManifestKey() {
    const auto resource = platform::FindRcData(ManifestKeyResourceName);
    if (!resource) return std::nullopt;
    // The size is passed explicitly because raw key bytes may include zeros, where a C string
    // would end.
    return std::string(reinterpret_cast<const char*>(resource->data()), resource->size());
}

bool ManifestSignatureValid(std::string_view manifest, std::string_view signature, std::string_view publicKey) {
    // Lengths are settled before OpenSSL is called: a 63-byte signature or an empty key returns
    // false here.
    if (signature.size() != ManifestSignatureSize || publicKey.size() != ManifestPublicKeySize) return false;
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(publicKey), publicKey.size()));
    // Either pointer can be null if OpenSSL fails; the && chain then stops before using it.
    // Comparing with 1 matters, since EVP_DigestVerify can also return negative error codes, which
    // would count as true.
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    // Ed25519 hashes the message itself: no digest is named.
    const bool valid =
        key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(ctx.get(), Bytes(signature), signature.size(), Bytes(manifest), manifest.size()) == 1;
    ERR_clear_error();  // a refusal leaves nothing behind for the TLS code on this thread
    return valid;
}

std::string RefusalText(ListRefusal refusal) {
    switch (refusal) {
        case ListRefusal::NoSignature:
            return "The update list has no signature (files.xml.sig could not be fetched). Nothing was updated.";
        case ListRefusal::DamagedSignature:
            return "The update list's signature is damaged (files.xml.sig must hold 64 bytes). Nothing was updated.";
        case ListRefusal::WrongSignature:
            return "The update list does not match its signature. Nothing was updated. If the server is being "
                   "updated right now, try again in a moment.";
        case ListRefusal::OlderRelease:
            return "The update list is older than the files installed here (an old list sent again). Nothing was "
                   "updated.";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // about an unhandled new one.
    return {};
}

}  // namespace vorn
