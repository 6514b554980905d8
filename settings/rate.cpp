#include "settings/rate.h"

#include "core/entry.h"

namespace vorn {
namespace {

constexpr std::int64_t kMax = LargestRate;

[[noreturn]] void BadRate(std::string_view text, const std::string& why) {
    throw EngineError("The rate \"" + std::string(text) + "\" " + why +
                      ". Give bytes per second, optionally with K, M or G (1024-based), e.g. 500K or 2M; 0 for no "
                      "limit.");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::int64_t ParseRate(std::string_view text) {
    std::size_t i = 0;
    std::int64_t whole = 0;
    const std::size_t wholeStart = i;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        const int digit = text[i] - '0';
        if (whole > (kMax - digit) / 10) BadRate(text, "is too large");
        whole = whole * 10 + digit;
    }
    const bool hasWhole = i > wholeStart;
    std::string_view fraction;
    if (i < text.size() && text[i] == '.') {
        const std::size_t start = ++i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        fraction = text.substr(start, i - start);
    }
    if (text.empty()) BadRate(text, "is empty");
    if (text.front() == '-') BadRate(text, "is negative");
    if (!hasWhole && fraction.empty()) BadRate(text, "is not a number");

    std::int64_t unit = 1;
    if (i < text.size()) {
        switch (text[i]) {
            case 'k': case 'K': unit = std::int64_t{1} << 10; break;
            case 'm': case 'M': unit = std::int64_t{1} << 20; break;
            case 'g': case 'G': unit = std::int64_t{1} << 30; break;
            default: BadRate(text, "has an unknown unit");
        }
        ++i;
    }
    if (i != text.size()) BadRate(text, "has text after its unit");
    if (whole > kMax / unit) BadRate(text, "is too large");
    std::int64_t bytes = whole * unit;
    // The fraction's share of the unit, rounded down to whole bytes. Nine
    // digits resolve a byte of the largest unit; later ones change nothing
    // (and keep share * unit within 64 bits).
    std::int64_t share = 0, scale = 1;
    for (std::size_t d = 0; d < fraction.size() && d < 9; ++d) {
        share = share * 10 + (fraction[d] - '0');
        scale *= 10;
    }
    const std::int64_t part = share * unit / scale;
    if (bytes > kMax - part) BadRate(text, "is too large");
    // Only a zero means no cap: a rate that rounds down to nothing is a cap
    // the player asked for, not its absence.
    const bool zero = whole == 0 && fraction.find_first_not_of('0') == std::string_view::npos;
    if (bytes + part == 0 && !zero) BadRate(text, "is below one byte per second");
    return bytes + part;
}

std::string FormatRate(std::int64_t bytesPerSecond) {
    for (const auto& [shift, suffix] : {std::pair{30, "G"}, std::pair{20, "M"}, std::pair{10, "K"}}) {
        const std::int64_t unit = std::int64_t{1} << shift;
        // Zero divides by every unit and would read "0G" without the first test. 1572864 is no
        // whole number of M and becomes "1536K".
        if (bytesPerSecond > 0 && bytesPerSecond % unit == 0) return std::to_string(bytesPerSecond / unit) + suffix;
    }
    return std::to_string(bytesPerSecond);
}

}  // namespace vorn
