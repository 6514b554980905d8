/*
 * Keeps the whole bucket as one point in time, paidUntil_: Take moves it forward by the cost of
 * the bytes, and its distance from now is the wait. Both public calls return early at rate zero,
 * which also keeps WaitLocked from dividing by zero.
 */
#include "engine/fetch/bandwidth_cap.h"

#include <algorithm>
#include <limits>

#include "core/entry.h"

namespace vorn {

BandwidthCap::BandwidthCap(std::int64_t bytesPerSecond, Clock clock)
    : rate_(std::max<std::int64_t>(bytesPerSecond, 0)), clock_(std::move(clock)) {
    paidUntil_ = Now() - Units{kBurst.count()} * rate_;  // starts with a full burst
}

BandwidthCap::Units BandwidthCap::Now() const {
    return Units{clock_().time_since_epoch() / std::chrono::nanoseconds(1)} * rate_;
}

// Call with mutex_ held. Rounds up, so that a caller who sleeps the returned time finds the debt
// paid.
std::chrono::nanoseconds BandwidthCap::WaitLocked(Units now) const {
    if (paidUntil_ <= now) return std::chrono::nanoseconds(0);
    const Units owed = paidUntil_ - now;
    return std::chrono::nanoseconds(static_cast<std::int64_t>((owed + rate_ - 1) / rate_));
}

std::chrono::nanoseconds BandwidthCap::Take(std::size_t bytes) {
    if (rate_ == 0) return std::chrono::nanoseconds(0);
    std::lock_guard lock(mutex_);
    const Units now = Now();
    // At 1000 bytes per second, Take(100) after an idle spell has 50 bytes of credit, so it
    // returns 50 ms.
    paidUntil_ = std::max(paidUntil_, now - Units{kBurst.count()} * rate_) + Units{bytes} * 1'000'000'000;
    return WaitLocked(now);
}

std::chrono::nanoseconds BandwidthCap::Wait() const {
    if (rate_ == 0) return std::chrono::nanoseconds(0);
    std::lock_guard lock(mutex_);
    return WaitLocked(Now());
}

}  // namespace vorn
