#pragma once
// The player's or operator's bandwidth cap: one token bucket that every transfer of a pass draws from, so that the
// cap holds for all parallel transfers together.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "settings/rate.h"  // the syntax a cap is written in

namespace vorn {

// A token bucket shared by concurrent transfers (thread-safe). Tokens are
// bytes; they flow in at the cap's rate up to a small burst. A transfer
// reports what it received with Take, which may leave the bucket in debt
// (curl hands over whole chunks), and holds off while Wait is above zero.
// The debt is paid back before anyone goes on, so over any stretch longer
// than the burst the bytes taken stay at the rate.
//
// For a handle that runs on a thread of its own: sleep for what Take
// returns. In a multi loop: in the write callback, return the pause code
// while Wait() is above zero, else Take the chunk; wake after Wait() and
// resume the paused handles.
class BandwidthCap {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `bytesPerSecond` <= 0: no cap (Take and Wait are always zero).
    explicit BandwidthCap(std::int64_t bytesPerSecond, Clock clock = &std::chrono::steady_clock::now);

    std::int64_t BytesPerSecond() const { return rate_; }
    // Counts `bytes` received now; returns how long the caller should hold off.
    std::chrono::nanoseconds Take(std::size_t bytes);
    // How long until the bucket is out of debt; zero: go on now.
    std::chrono::nanoseconds Wait() const;

    // The most bytes that may pass at once after an idle spell: a twentieth
    // of a second's worth, too short to show in the rate.
    static constexpr std::chrono::nanoseconds kBurst = std::chrono::milliseconds(50);
    double Burst() const { return static_cast<double>(rate_) / 20.0; }

private:
    // Exact integer arithmetic: times are nanoseconds on the clock, scaled
    // by the rate, so that a byte costs 10^9 units and nothing is rounded.
    __extension__ using Units = __int128;
    Units Now() const;
    std::chrono::nanoseconds WaitLocked(Units now) const;

    const std::int64_t rate_;
    const Clock clock_;
    mutable std::mutex mutex_;
    // When every byte taken so far is paid for; never further back than a
    // burst before now, so an idle spell leaves no more credit than the burst.
    Units paidUntil_;
};

}  // namespace vorn
