// The rate syntax and the bucket that all transfers of a pass share. The
// bucket runs on a clock the test moves: no test here waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core/entry.h"
#include "engine/fetch/bandwidth_cap.h"
#include "engine/fetch/transfer.h"
#include "engine/pass/pass_settings.h"

namespace vorn::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ParseRate, ReadsCurlsSyntax) {
    const struct {
        const char* text;
        std::int64_t bytes;
    } cases[] = {
        {"0", 0},
        {"65536", 65536},
        {"500K", 500 * 1024},
        {"500k", 500 * 1024},
        {"2M", 2 << 20},
        {"2m", 2 << 20},
        {"1G", std::int64_t{1} << 30},
        {"1.5M", 3 << 19},
        {".5K", 512},
        {"0.00", 0},
        {"0K", 0},
        {"1", 1},
        {"0.001K", 1},  // a byte and a bit
        {"007", 7},
        {"999999999999999999", LargestRate},
        {"931322574G", (std::int64_t{931322574} << 30)},
    };
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(ParseRate(c.text), c.bytes) << c.text;
        } catch (const EngineError& e) {
            ADD_FAILURE() << c.text << ": " << e.Messages().front().text;
        }
    }
}

TEST(ParseRate, RefusesWhatIsNotARate) {
    for (const char* text : {"", "-1", "-1K", "+1K", "K", ".", "2X", "2MB", "2 M", " 2M", "2M ", "1e6", "0x10",
                             // Not zero, yet below a byte per second: no cap at all if rounded.
                             "0.5", "0.0001K", "0.0000001K", "0.0000000001G",
                             // More than the settings resource can store (or 64 bits hold).
                             "1000000000000000000", "931322575G", "1000000000G", "9223372036854775808",
                             "8589934592G", "9007199254740992.9M"}) {
        try {
            ParseRate(text);
            ADD_FAILURE() << "accepted \"" << text << "\"";
        } catch (const EngineError& e) {
            // The message names what was given and what would do.
            const std::string message = e.Messages().front().text;
            EXPECT_NE(message.find("\"" + std::string(text) + "\""), std::string::npos) << message;
            EXPECT_NE(message.find("500K"), std::string::npos) << message;
        }
    }
}

TEST(FormatRate, GivesBackWhatParsesToTheSameRate) {
    for (std::int64_t rate : {std::int64_t{0}, std::int64_t{1536}, std::int64_t{512000}, std::int64_t{3} << 20,
                              std::int64_t{1} << 30, std::int64_t{1000}})
        EXPECT_EQ(ParseRate(FormatRate(rate)), rate) << FormatRate(rate);
    EXPECT_EQ(FormatRate(2 << 20), "2M");
    EXPECT_EQ(FormatRate(1536), "1536");
    EXPECT_EQ(FormatRate(3072), "3K");
}

struct FakeClock {
    Clock::time_point now{};
    BandwidthCap::Clock Function() {
        return [this] { return now; };
    }
};

TEST(BandwidthCapTest, DebtIsPaidBackAtTheRate) {
    FakeClock clock;
    BandwidthCap cap(1000, clock.Function());
    ASSERT_EQ(cap.Burst(), 50.0);
    EXPECT_EQ(cap.Take(50), 0ns);  // the burst passes at once
    EXPECT_EQ(cap.Take(1000), 1s);  // a whole chunk is taken, then paid for
    clock.now += 400ms;
    EXPECT_EQ(cap.Wait(), 600ms);
    clock.now += 600ms;
    EXPECT_EQ(cap.Wait(), 0ns);

    // An idle spell fills the bucket to its burst, no further.
    clock.now += 1h;
    EXPECT_EQ(cap.Take(1050), 1s);
}

TEST(BandwidthCapTest, NoCapNeverHoldsOff) {
    FakeClock clock;
    for (std::int64_t rate : {0, -5}) {
        BandwidthCap cap(rate, clock.Function());
        EXPECT_EQ(cap.Take(std::size_t{1} << 40), 0ns);
        EXPECT_EQ(cap.Wait(), 0ns);
    }
}

// Transfers whose network could deliver far faster than the cap, run as a
// multi loop would run them: a transfer that finds the bucket in debt is
// paused until the debt is paid, else its chunk passes. The total over
// 20 s stays at the cap however many transfers share it.
TEST(BandwidthCapTest, HoldsTheTotalOfParallelTransfersAtTheCap) {
    constexpr std::int64_t kRate = 1 << 20;
    for (int transfers : {1, 2, 8}) {
        FakeClock clock;
        BandwidthCap cap(kRate, clock.Function());
        std::vector<Clock::time_point> ready(static_cast<std::size_t>(transfers), Clock::time_point{});
        std::int64_t received = 0;
        const auto end = Clock::time_point{} + 20s;
        for (;;) {
            const auto next = std::min_element(ready.begin(), ready.end());
            if (*next >= end) break;
            clock.now = *next;
            if (const auto wait = cap.Wait(); wait > 0ns) {
                *next += wait;  // paused; resumed when the debt is paid
                continue;
            }
            // Chunks of up to 16 KiB, sizes differing between transfers.
            const std::size_t chunk = 1024 + static_cast<std::size_t>((next - ready.begin()) * 5000 % 15361);
            cap.Take(chunk);
            received += static_cast<std::int64_t>(chunk);
            *next += 200us;  // the network's own pace: 80 MB/s per transfer
        }
        const double rate = static_cast<double>(received) / 20.0;
        EXPECT_NEAR(rate, kRate, kRate * 0.02) << transfers << " transfers";
    }
}

// Takes from many threads at once are all counted.
TEST(BandwidthCapTest, TakesFromManyThreadsAreAllCounted) {
    FakeClock clock;  // stands still: every byte taken stays owed
    BandwidthCap cap(1000, clock.Function());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) cap.Take(1);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(cap.Wait(), std::chrono::nanoseconds(std::int64_t{40000 - 50} * 1000000));
}

// The floor each transfer keeps to: its share of the pass's, within half the
// cap; the list's deadline grows only where the cap would slow a large list past it.
TEST(TransferFloor, IsItsShareOfThePasssWithinHalfTheCap) {
    const struct {
        std::int64_t floor, cap;
        unsigned sharing;
        std::int64_t expected;
    } cases[] = {
        {4096, 0, 1, 4096}, {4096, 0, 9, 455}, {4096, 2048, 1, 1024}, {4096, 2048, 4, 256},
        {4096, 1, 1, 1},    {4096, 3, 9, 1},   {0, 0, 1, 0},          {0, 2048, 1, 0},
    };
    for (const auto& c : cases) {
        ConnectionSettings s;
        s.floorBytesPerSecond = c.floor;
        if (c.cap > 0) s.cap = std::make_shared<BandwidthCap>(c.cap);
        EXPECT_EQ(TransferFloor(s, c.sharing), c.expected) << c.floor << " " << c.cap << " " << c.sharing;
        EXPECT_EQ(TransferFloor(SharedBy(s, c.sharing), 1), c.expected) << c.floor << " " << c.cap << " " << c.sharing;
    }
    ConnectionSettings s;
    EXPECT_EQ(ListDeadlineSeconds(s), 300);
    s.cap = std::make_shared<BandwidthCap>(1 << 20);
    EXPECT_EQ(ListDeadlineSeconds(s), 300);
    s.cap = std::make_shared<BandwidthCap>(1 << 10);
    EXPECT_EQ(ListDeadlineSeconds(s), 8192);
}

// The player's --limit-rate over the operator's default.
TEST(PassTransferSettings, CommandLineRateOverTheOperatorsDefault) {
    Settings launcher;
    launcher.limitBytesPerSecond = 1 << 20;
    launcher.batchEndpoint = false;
    launcher.mirrors = {u"https://m.example.org/"};
    const struct {
        std::vector<std::string> args;
        std::int64_t expected;
    } cases[] = {
        {{"--headless"}, 1 << 20},                                        // the operator's default
        {{"--headless", "--limit-rate", "0"}, 0},                          // lifted
        {{"--limit-rate", "500K", "--full-check"}, 500 << 10},            // the player's
        {{"--limit-rate=2M"}, 2 << 20},                                    // one argument
        {{"--limit-rate", "1K", "--limit-rate", "3K"}, 3 << 10},          // the last counts
    };
    for (const auto& c : cases) {
        const PassTransferSettings s = BuildPassTransferSettings(launcher, FindRateLimitOption(c.args));
        EXPECT_EQ(s.limitBytesPerSecond, c.expected) << c.args.back();
        EXPECT_FALSE(s.batchEndpoint);
        EXPECT_EQ(s.mirrors, launcher.mirrors);
    }
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--limit-rate"}, {"--limit-rate", "fast"}, {"--limit-rate="}})
        EXPECT_THROW(FindRateLimitOption(bad), EngineError) << bad.back();
}

// What a pass is built with: the operator's choices and the command line's
// cap, which every transfer of the pass shares and which shrinks its batches.
TEST(PassTransferSettings, ThePassCarriesThemAndSizesItsBatchesToTheCap) {
    Settings launcher;
    launcher.updateAddress = u"https://u.example.org/";
    launcher.batchEndpoint = false;
    launcher.mirrors = {u"https://m1.example.org/", u"https://m2.example.org/"};
    launcher.limitBytesPerSecond = 10 << 10;
    SetCommandLineRateLimit(std::nullopt);
    const DownloadSettings settings = BuildPassSettings(launcher, PassControls{}, nullptr, false);
    EXPECT_FALSE(settings.batchEndpoint);
    EXPECT_EQ(settings.mirrors, launcher.mirrors);
    ASSERT_TRUE(settings.connection.cap);
    EXPECT_EQ(settings.connection.cap->BytesPerSecond(), 10 << 10);
    double stamp = 0.0;
    const UpdatePass pass(&stamp, nullptr, settings);
    EXPECT_LT(pass.Settings().batchSizeLimit, BatchSizeLimit);
    EXPECT_EQ(pass.Settings().largeObjectThreshold, pass.Settings().batchSizeLimit);

    SetCommandLineRateLimit(0);  // the player lifts it
    EXPECT_FALSE(BuildPassSettings(launcher, PassControls{}, nullptr, false).connection.cap);
    SetCommandLineRateLimit(std::nullopt);
}

}  // namespace
}  // namespace vorn::test
