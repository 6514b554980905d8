/*
 * Turns the launcher's configuration and the --limit-rate option into the settings of an update
 * pass. The option's rate is parsed from the arguments and then kept in one process-wide atomic.
 * Building settings reads that value once, so a rate stored later does not reach settings already
 * built.
 */
#include "engine/pass/pass_settings.h"

#include <atomic>
#include <memory>
#include <utility>

#include "core/entry.h"
#include "engine/fetch/bandwidth_cap.h"
#include "manifest/signature.h"

namespace vorn {

DownloadSettings BuildPassSettings(const Settings& launcher, const PassControls& controls, const TextList* texts,
                                   bool fullCheck, std::function<void(PassOutcome)> passEnded) {
    DownloadSettings s;
    s.address = launcher.updateAddress;
    s.gamePath = launcher.gamePath;
    s.fullCheck = fullCheck;
    s.controls = controls;
    s.controls.texts = texts;
    s.controls.taskbar = nullptr;  // the pass is handed the window's own
    s.connection = ConnectionSettings{};  // TLS verified, the default floor and list deadline
    s.manifestKey = ConfiguredManifestKey();
    const PassTransferSettings transfer = BuildPassTransferSettings(launcher, CommandLineRateLimit());
    s.batchEndpoint = transfer.batchEndpoint;
    s.mirrors = transfer.mirrors;
    // UpdatePass copies its settings; the shared pointer keeps the copies drawing on one cap.
    if (transfer.limitBytesPerSecond > 0)
        s.connection.cap = std::make_shared<BandwidthCap>(transfer.limitBytesPerSecond);
    s.passEnded = std::move(passEnded);
    return s;
}

PassTransferSettings BuildPassTransferSettings(const Settings& launcher, std::optional<std::int64_t> commandLineRate) {
    PassTransferSettings s;
    // A given 0 still wins here: with 0 on the command line and 500000 configured, the result is
    // 0, no cap.
    s.limitBytesPerSecond = commandLineRate.value_or(launcher.limitBytesPerSecond);
    s.batchEndpoint = launcher.batchEndpoint;
    s.mirrors = launcher.mirrors;
    return s;
}

namespace {
// -1: not given. Set once before any pass starts; atomic since the passes read it on their threads.
std::atomic<std::int64_t> commandLineRate{-1};
}  // namespace

void SetCommandLineRateLimit(std::optional<std::int64_t> bytesPerSecond) {
    // Negative rates become 0, so -5 reads back as no limit and cannot be mistaken for the -1
    // marker.
    commandLineRate = bytesPerSecond ? std::max<std::int64_t>(*bytesPerSecond, 0) : -1;
}

std::optional<std::int64_t> CommandLineRateLimit() {
    // One load, so the test and the returned value agree.
    const std::int64_t rate = commandLineRate;
    if (rate < 0) return std::nullopt;
    return rate;
}

std::optional<std::int64_t> TakeRateLimitOption(const std::vector<std::string>& args, std::size_t& i) {
    static const std::string kOption = "--limit-rate";
    const std::string& arg = args[i];
    if (arg == kOption) {
        if (i + 1 >= args.size()) throw EngineError(kOption + " needs a rate, e.g. 500K or 2M (0: no limit)");
        // Stepping onto the rate keeps the caller's loop from reading it as an option: i goes from
        // 0 to 1, then the loop moves to 2.
        return ParseRate(args[++i]);
    }
    if (arg.rfind(kOption + "=", 0) == 0) return ParseRate(std::string_view(arg).substr(kOption.size() + 1));
    return std::nullopt;
}

std::optional<std::int64_t> FindRateLimitOption(const std::vector<std::string>& args) {
    // A later 0 replaces an earlier 2M, because an optional holding 0 still counts as given.
    std::optional<std::int64_t> rate;
    for (std::size_t i = 0; i < args.size(); ++i)
        if (auto given = TakeRateLimitOption(args, i)) rate = given;
    return rate;
}

}  // namespace vorn
