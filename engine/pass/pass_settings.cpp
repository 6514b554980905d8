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
    s.statusLabel = controls.statusLabel;
    s.transferLabel = controls.transferLabel;
    s.speedLabel = controls.speedLabel;
    s.fileBar = controls.fileBar;
    s.totalBar = controls.totalBar;
    s.startButton = controls.startButton;
    s.checkButton = controls.checkButton;
    s.texts = texts;
    s.skipPeerCheck = false;
    s.skipHostCheck = false;
    s.manifestKey = ConfiguredManifestKey();
    s.passEnded = std::move(passEnded);
    return s;
}

}  // namespace vorn
