#pragma once
// A bandwidth cap as players and operators write it: curl's rate syntax.
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn {

// Bytes per second from curl's rate syntax: a number, optionally with a
// decimal fraction, then optionally K, M or G (either case, 1024-based as
// curl counts them): "500K", "2M", "1.5G", "65536". "0" means no cap.
// Throws EngineError naming the text for anything else (empty, a sign,
// blanks, another suffix), for a rate that is not zero but below one byte per
// second (it would round to "no cap"), and for one beyond LargestRate.
std::int64_t ParseRate(std::string_view text);

// The largest rate there is: the settings resource stores a cap in at most 18
// decimal digits, and no line comes near it.
inline constexpr std::int64_t LargestRate = 999'999'999'999'999'999;

// A rate as a player reads it back: "2M", "500K", "1536" (exact, 1024-based).
std::string FormatRate(std::int64_t bytesPerSecond);

}  // namespace vorn
