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
// blanks, another suffix, a rate beyond 2^63-1 bytes per second).
std::int64_t ParseRate(std::string_view text);

// A rate as a player reads it back: "2M", "500K", "1536" (exact, 1024-based).
std::string FormatRate(std::int64_t bytesPerSecond);

}  // namespace vorn
