#include "frontends/windowed/come_forward.h"

#include "platform/folder_claim.h"

namespace vorn {

ComeForwardListener::ComeForwardListener(std::function<void()> comeForward)
    : listener_(platform::ListenForComeForward()), comeForward_(std::move(comeForward)) {
    if (!listener_) return;  // a later start then only says that this one runs
    notifier_ = std::make_unique<QSocketNotifier>(listener_.Get(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        if (platform::TakeComeForwardRequests(listener_.Get())) comeForward_();
    });
}

void BringForward(QWidget& backdrop, QWidget& foreground) {
    // Restoring the backdrop shows the form again (SkinForm::changeEvent).
    if (backdrop.isMinimized()) backdrop.showNormal();
    backdrop.raise();
    foreground.raise();
    foreground.activateWindow();
}

}  // namespace vorn
