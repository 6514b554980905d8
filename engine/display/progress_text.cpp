// The texts a pass shows while it works: amounts, speed, and status texts
// with their variable part.
#include "engine/display/progress_text.h"

#include <algorithm>
#include <charconv>

#include "core/entry.h"

namespace vorn {
namespace {

// Fixed-point text independent of the process's locale (the GUI switches
// the C locale to the user's, which could turn "2.5" into "2,5").
std::string Fixed(double value, int decimals) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

}  // namespace

std::u16string SpeedText(double bytesPerSecond) {
    if (bytesPerSecond < 1000) return FromUtf8(Fixed(bytesPerSecond, 0) + " B/s");
    if (bytesPerSecond < 1000000) return FromUtf8(Fixed(bytesPerSecond * 0.001, 0) + " KB/s");
    return FromUtf8(Fixed(bytesPerSecond * 1e-6, 1) + " MB/s");
}

namespace {

// Whole megabytes, or gigabytes with one decimal, rounded down or up.
std::string AmountText(std::int64_t bytes, bool roundUp = false) {
    const bool gigabytes = bytes > 1000000000;
    const std::int64_t unit = gigabytes ? 100000000 : 1000000;
    const std::int64_t n = (std::max<std::int64_t>(bytes, 0) + (roundUp ? unit - 1 : 0)) / unit;
    return gigabytes ? std::to_string(n / 10) + "." + std::to_string(n % 10) + " GB" : std::to_string(n) + " MB";
}

}  // namespace

std::u16string TransferText(std::int64_t received, std::int64_t total) {
    if (total <= 0) return FromUtf8(AmountText(received));  // no known total (a self entry without a size)
    const auto percent =
        static_cast<unsigned long long>(received < 0 ? 0 : received) * 100 / static_cast<unsigned long long>(total);
    // What has arrived is rounded down and the total up, so the two amounts
    // read the same only once the percentage is 100.
    const std::string of = AmountText(total, true);
    return FromUtf8((received >= total ? of : AmountText(received)) + " of " + of + " (" + std::to_string(percent) +
                    "%)");
}

std::u16string ManifestTransferText(std::int64_t received, std::int64_t total) {
    return FromUtf8(Fixed(static_cast<double>(received) * 1e-6, 1) + " MB of " +
                    Fixed(static_cast<double>(total) * 1e-6, 1) + " MB");
}

std::u16string ComposeStatus(const std::u16string& text, const std::u16string& argument) {
    const auto marker = text.find(u"%s");
    if (marker == std::u16string::npos) return text + argument;
    std::u16string out = text;
    out.replace(marker, 2, argument);
    return out;
}

std::u16string ExtractStatusArgument(const std::u16string& text, const std::u16string& caption) {
    const auto marker = text.find(u"%s");
    const std::u16string prefix = marker == std::u16string::npos ? text : text.substr(0, marker);
    const std::u16string suffix = marker == std::u16string::npos ? std::u16string() : text.substr(marker + 2);
    if (caption.size() < prefix.size() + suffix.size() || caption.compare(0, prefix.size(), prefix) != 0 ||
        caption.compare(caption.size() - suffix.size(), suffix.size(), suffix) != 0)
        return {};
    return caption.substr(prefix.size(), caption.size() - prefix.size() - suffix.size());
}

}  // namespace vorn
