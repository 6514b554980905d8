#pragma once
// The one place where a front end's pass gets its settings: what the
// launcher was configured with, and where the pass shows itself.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/display/pass_display.h"  // PassControls
#include "engine/pass/update_pass.h"
#include "settings/settings.h"

namespace vorn {

// A pass for `launcher`'s update address and game program, checked against
// the configured list key, with TLS verified and the default floor and list deadline,
// the operator's mirrors and batch endpoint switch, and the cap that the
// command line's --limit-rate or the operator's default sets.
// Of `controls` only the labels, bars and buttons are taken; they and
// `texts` must outlive the pass. `passEnded` may be empty.
DownloadSettings BuildPassSettings(const Settings& launcher, const PassControls& controls, const TextList* texts,
                                   bool fullCheck, std::function<void(PassOutcome)> passEnded = {});

// What the pass's transfers take beyond DownloadSettings: the operator's
// fetch choices (setwright) and the cap that holds for all of a pass's
// transfers together.
struct PassTransferSettings {
    std::int64_t limitBytesPerSecond = 0;  // 0: no cap
    bool batchEndpoint = true;             // off: small objects by plain GETs
    std::vector<std::u16string> mirrors;   // tried in order after the update address
};

// `launcher`'s fetch choices with the cap the pass keeps to: the command
// line's --limit-rate when given (pass CommandLineRateLimit(); "0" lifts the
// operator's cap), otherwise the operator's default.
PassTransferSettings BuildPassTransferSettings(const Settings& launcher, std::optional<std::int64_t> commandLineRate);

// The --limit-rate of this process's command line, kept by the front end that
// read it, for every pass it starts. None: not given.
void SetCommandLineRateLimit(std::optional<std::int64_t> bytesPerSecond);
std::optional<std::int64_t> CommandLineRateLimit();

// Whether `args[i]` is --limit-rate (then its rate is args[i + 1]) or
// --limit-rate=RATE; on a match `i` moves to the option's last argument and
// the rate is returned. Throws EngineError with a message for the player when
// the rate is missing or not a rate.
std::optional<std::int64_t> TakeRateLimitOption(const std::vector<std::string>& args, std::size_t& i);

// Every --limit-rate in `args`; the last one counts. Throws as above.
std::optional<std::int64_t> FindRateLimitOption(const std::vector<std::string>& args);

}  // namespace vorn
