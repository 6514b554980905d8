#include "engine/pass/pass_settings.h"

#include <utility>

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
    s.connection = ConnectionSettings{};  // TLS verified, the default stall limit
    s.manifestKey = ConfiguredManifestKey();
    s.passEnded = std::move(passEnded);
    return s;
}

}  // namespace vorn
