/*
 * Checks a signed update list against the launcher's key, words the refusals and keeps the newest
 * accepted list time as text. The key that ConfiguredManifestKey reads from the resource is what
 * ManifestSignatureValid takes. DecodeTrustState reads back what EncodeTrustState wrote, and both
 * share kTrustStatePrefix.
 */
#include "manifest/signature.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "manifest/manifest.h"
#include "settings/texts.h"
#include "platform/ed25519.h"
#include "platform/resources.h"

namespace vorn {

std::optional<std::string> ConfiguredManifestKey() {
    const auto resource = platform::FindRcData(ManifestKeyResourceName);
    if (!resource) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(resource->data()), resource->size());
}

bool ManifestSignatureValid(std::string_view manifest, std::string_view signature, std::string_view publicKey) {
    if (signature.size() != ManifestSignatureSize || publicKey.size() != ManifestPublicKeySize) return false;
    return platform::Ed25519SignatureValid(manifest, signature, publicKey);
}

std::string RefusalText(ListRefusal refusal, const std::string& detail, int languageBase) {
    std::string text = BuiltInText(static_cast<int>(refusal) + languageBase);
    // With base 1000, Expired is looked up as 1254, then as 254 when that text is empty.
    if (text.empty()) text = BuiltInText(static_cast<int>(refusal));
    if (const auto marker = text.find("%s"); marker != std::string::npos) text.replace(marker, 2, detail);
    return text;
}

std::string UtcDateText(double seconds) {
    using namespace std::chrono;
    // NaN and infinities must leave here: converting them to an integer count is undefined.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12) return "an unreadable date";
    // Rounding down, not toward zero, puts -0.5 at 23:59 on 31 December 1969 instead of midnight.
    const sys_seconds time{duration_cast<sys_seconds::duration>(duration<double>(std::floor(seconds)))};
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d UTC", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()));
    return text;
}

namespace {
constexpr std::string_view kTrustStatePrefix = "vorn-trust 1 newest=";
}  // namespace

std::string EncodeTrustState(double newestAccepted) {
    return std::string(kTrustStatePrefix) + EncodeTimestamp(newestAccepted) + "\n";
}

std::optional<double> DecodeTrustState(std::string_view text) {
    if (text.substr(0, kTrustStatePrefix.size()) != kTrustStatePrefix) return std::nullopt;
    text.remove_prefix(kTrustStatePrefix.size());
    // Sixteen hex digits and the line feed; a shorter, longer or unterminated line counts as
    // damaged.
    if (text.size() != 17 || text.back() != '\n') return std::nullopt;
    text.remove_suffix(1);
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    const double value = DecodeTimestamp(text);
    // NaN compares false with every number, so it could not serve as a newest time.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace vorn
