#pragma once
// Trust in the update list beyond TLS: an operator who configures a public
// key in the launcher (setwright --public-key) makes it accept only lists
// signed with the matching Ed25519 private key (vorn-publish --signing-key),
// and only lists that are not older than the release it has installed.
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// files.xml.sig holds the raw Ed25519 signature of the exact bytes of files.xml.
constexpr std::size_t ManifestSignatureSize = 64;
constexpr std::size_t ManifestPublicKeySize = 32;

// The named RCDATA resource that holds the 32 raw bytes of the public key.
inline constexpr const char* ManifestKeyResourceName = "MANIFESTKEY";

// The key configured in the running launcher; none when it has no key
// resource. A resource of the wrong size is returned as it is, so that it
// fails every verification instead of turning verification off.
std::optional<std::string> ConfiguredManifestKey();

// Whether `signature` is a valid Ed25519 signature of `manifest` made with the
// private half of `publicKey` (32 raw bytes). Anything malformed is invalid.
bool ManifestSignatureValid(std::string_view manifest, std::string_view signature, std::string_view publicKey);

// Why a keyed launcher refuses a list (the text of its message box).
enum class ListRefusal { NoSignature, DamagedSignature, WrongSignature, OlderRelease };
std::string RefusalText(ListRefusal refusal);
inline constexpr const char* RefusalCaption = "Untrusted update list";

}  // namespace vorn
