#pragma once
// Ed25519 signatures checked with the system's cryptography library.
#include <string_view>

namespace platform {

// Whether `signature` (64 raw bytes) is a valid Ed25519 signature of
// `message` made with the private half of `publicKey` (32 raw bytes).
// Anything malformed is invalid.
bool Ed25519SignatureValid(std::string_view message, std::string_view signature, std::string_view publicKey);

}  // namespace platform
