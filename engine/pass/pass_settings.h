#pragma once
// The one place where a front end's pass gets its settings: what the
// launcher was configured with, and where the pass shows itself.
#include <functional>

#include "engine/display/pass_display.h"  // PassControls
#include "engine/pass/update_pass.h"
#include "settings/settings.h"

namespace vorn {

// A pass for `launcher`'s update address and game program, checked against
// the configured list key, with TLS verified and the default stall limit.
// Of `controls` only the labels, bars and buttons are taken; they and
// `texts` must outlive the pass. `passEnded` may be empty.
DownloadSettings BuildPassSettings(const Settings& launcher, const PassControls& controls, const TextList* texts,
                                   bool fullCheck, std::function<void(PassOutcome)> passEnded = {});

}  // namespace vorn
