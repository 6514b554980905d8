#pragma once
// The running launcher comes forward when a later start in its game folder
// asks it to (platform/folder_claim.h).
#include <QObject>
#include <QSocketNotifier>
#include <QWidget>

#include <functional>
#include <memory>

#include "platform/files.h"

namespace vorn {

// Listens while it lives; `comeForward` runs on the window thread once per
// wave of requests.
class ComeForwardListener : public QObject {
public:
    explicit ComeForwardListener(std::function<void()> comeForward);

private:
    platform::UniqueFd listener_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> comeForward_;
};

// Shows the backdrop and the form above it again (restored when minimised)
// and gives them the keyboard.
void BringForward(QWidget& backdrop, QWidget& foreground);

}  // namespace vorn
