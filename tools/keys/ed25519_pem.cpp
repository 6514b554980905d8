/*
 * Loads Ed25519 keys from PEM files through OpenSSL, signs messages with them and encodes bytes as
 * base64. Both loaders open the file, parse the PEM and reject other key types before they return
 * anything; Sign() does not check the type itself and expects a key from LoadPrivateKey(). OpenSSL
 * objects sit in unique_ptr, so they are freed when a step throws.
 */
#include "tools/keys/ed25519_pem.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <vector>

namespace vorn::keys {
namespace {

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioDeleter>;

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// The last OpenSSL error as text (empty when there is none); clears the queue.
std::string OpenSslReason() {
    const unsigned long code = ERR_peek_last_error();
    // An entry left in the queue could be reported as the reason of a later, unrelated failure.
    ERR_clear_error();
    if (code == 0) return {};
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return std::string(" (") + text + ")";
}

Bio OpenKeyFile(const std::filesystem::path& pemFile) {
    Bio bio(BIO_new_file(pemFile.c_str(), "r"));
    if (!bio) throw KeyError("cannot read the key file " + pemFile.string() + OpenSslReason());
    return bio;
}

// The PEM readers accept other algorithms as well, so an RSA key, for instance, parses without
// error and is turned away only here.
void RequireEd25519(const Pkey& key, const std::filesystem::path& pemFile) {
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
        throw KeyError("the key in " + pemFile.string() + " is not an Ed25519 key (make one with "
                       "`openssl genpkey -algorithm ed25519`)");
}

}  // namespace

Pkey LoadPrivateKey(const std::filesystem::path& pemFile) {
    Bio bio = OpenKeyFile(pemFile);
    // OpenSSL's own callback asks for the passphrase of an encrypted key on
    // the terminal; without one the key cannot be read.
    Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key)
        throw KeyError(pemFile.string() + " holds no readable private key in PEM form" + OpenSslReason());
    RequireEd25519(key, pemFile);
    return key;
}

std::string Sign(EVP_PKEY* privateKey, std::string_view message) {
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    std::string signature(kEd25519SignatureSize, '\0');
    // Goes in as the buffer's capacity and comes back as the bytes written, which must be exactly
    // 64.
    std::size_t length = signature.size();
    // Ed25519 hashes internally: no digest is named, and the message goes in one call.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, privateKey) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
        length != kEd25519SignatureSize)
        throw KeyError("signing failed" + OpenSslReason());
    return signature;
}

// Needs a public key file: a PEM file with only the private key fails at the read, as its block
// has a different label.
std::string LoadPublicKeyBytes(const std::filesystem::path& pemFile) {
    Bio bio = OpenKeyFile(pemFile);
    Pkey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key)
        throw KeyError(pemFile.string() + " holds no public key in PEM form (write it with "
                       "`openssl pkey -in KEY.pem -pubout`)" + OpenSslReason());
    RequireEd25519(key, pemFile);
    std::string raw(kEd25519PublicKeySize, '\0');
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 ||
        length != kEd25519PublicKeySize)
        throw KeyError("cannot take the public key from " + pemFile.string() + OpenSslReason());
    return raw;
}

std::string Base64(std::string_view bytes) {
    // Four characters for every started group of three bytes, plus the NUL that EVP_EncodeBlock
    // appends. A 32-byte key makes 11 groups, so 45 bytes are reserved and n is 44, which leaves
    // the NUL out of the result.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

}  // namespace vorn::keys
