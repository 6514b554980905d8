#pragma once
// Ed25519 keys in PEM files, as `openssl genpkey -algorithm ed25519` and
// `openssl pkey -pubout` write them, for the operator's tools: the publisher
// signs files.xml with the private key, setwright stores the public key's
// raw bytes in a launcher.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <openssl/evp.h>

namespace vorn::keys {

// A key file that cannot be read or is not an Ed25519 key of the right kind.
class KeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

constexpr std::size_t kEd25519PublicKeySize = 32;
constexpr std::size_t kEd25519SignatureSize = 64;

// Reads an Ed25519 private key (PKCS#8 PEM; an encrypted one asks for its
// passphrase on the terminal). Throws KeyError.
Pkey LoadPrivateKey(const std::filesystem::path& pemFile);

// The raw 64-byte Ed25519 signature of `message`. Throws KeyError.
std::string Sign(EVP_PKEY* privateKey, std::string_view message);

// The 32 raw bytes of the Ed25519 public key in a PEM file ("PUBLIC KEY").
// Throws KeyError.
std::string LoadPublicKeyBytes(const std::filesystem::path& pemFile);

// Standard base64 with padding.
std::string Base64(std::string_view bytes);

}  // namespace vorn::keys
