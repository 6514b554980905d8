#pragma once
// The one place where a front end's pass gets its settings: what the
// launcher was configured with, and where the pass shows itself.
#include <functional>

#include "engine/pass/update_pass.h"
#include "settings/settings.h"

namespace vorn {

// The controls a pass drives; owned by the front end, they outlive the pass.
struct PassControls {
    LabelControl* statusLabel = nullptr;
    LabelControl* transferLabel = nullptr;
    LabelControl* speedLabel = nullptr;
    ProgressBarControl* fileBar = nullptr;
    ProgressBarControl* totalBar = nullptr;
    ButtonControl* startButton = nullptr;
    ButtonControl* checkButton = nullptr;
};

// A pass for `launcher`'s update address and game program, checked against
// the configured list key, with TLS verified and the default stall limit.
// `texts` must outlive the pass; `passEnded` may be empty.
DownloadSettings BuildPassSettings(const Settings& launcher, const PassControls& controls, const TextList* texts,
                                   bool fullCheck, std::function<void(PassOutcome)> passEnded = {});

}  // namespace vorn
