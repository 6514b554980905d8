#pragma once
// The texts a pass shows while it works: amounts, speed, and status texts
// with their variable part.
#include <cstdint>
#include <string>

namespace vorn {

// Progress texts: "12 MB of 346 MB (3%)", "0.1 MB of 0.2 MB", "2.5 MB/s".
std::u16string TransferText(std::int64_t received, std::int64_t total);
std::u16string ManifestTransferText(std::int64_t received, std::int64_t total);
std::u16string SpeedText(double bytesPerSecond);

// A status text with its variable part: the argument replaces a "%s" marker
// when the text has one (the second language's texts do), else it is appended.
std::u16string ComposeStatus(const std::u16string& text, const std::u16string& argument);
// The inverse: the argument inside `caption`, given the text it was built
// from; empty when the caption was not built from that text.
std::u16string ExtractStatusArgument(const std::u16string& text, const std::u16string& caption);

}  // namespace vorn
