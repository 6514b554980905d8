#pragma once
// Trust in the update list beyond TLS: an operator who configures a public
// key in the launcher (setwright --public-key) makes it accept only lists
// signed with the matching Ed25519 private key (vorn-publish --signing-key),
// and only lists that are neither older than the newest list it has accepted
// nor past their expiry.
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

// Why a keyed launcher refuses a list; the values are the ids of the English
// texts of its message boxes in the string table, a language's are at the
// value + its base.
enum class ListRefusal {
    NoSignature = 250,
    DamagedSignature = 251,
    WrongSignature = 252,
    OlderRelease = 253,
    Expired = 254,  // the detail: the expiry date
};
// The box's text in the language of base `languageBase` (English where that
// language has none).
std::string RefusalText(ListRefusal refusal, const std::string& detail = {}, int languageBase = 0);

// A list time (seconds since 1970, as files.xml writes them) as a date a
// player reads: "2024-05-01 12:00 UTC".
std::string UtcDateText(double seconds);

// The newest list time a keyed launcher has accepted (the larger of a list's
// `published` and its entries' timestamps), kept in a file of its own beside
// data.dat: one line "vorn-trust 1 newest=T", T encoded as files.xml encodes
// timestamps. data.dat records what was fetched and keeps its format; this
// records what was accepted, fetched or not, so that no older list is taken.
inline constexpr const char* TrustStateFileName = "vorn-trust.dat";
std::string EncodeTrustState(double newestAccepted);
// None for anything but what EncodeTrustState writes (a damaged file).
std::optional<double> DecodeTrustState(std::string_view text);
inline constexpr const char* RefusalCaption = "Untrusted update list";

}  // namespace vorn
