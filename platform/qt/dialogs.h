#pragma once
// Message boxes of the windowed launcher: a modal QMessageBox without an
// owner, always shown by the window thread. A caller on another thread
// waits until the box is closed.
#include <QPointer>

#include "platform/dialogs.h"

class QObject;

namespace platform {

class QtDialogs : public Dialogs {
public:
    // `anchor` lives in the window thread (the application object will do).
    explicit QtDialogs(QObject* anchor);
    void MessageBox(const std::string& text, const std::string& caption, Icon icon) override;

private:
    QPointer<QObject> anchor_;
};

// Shows the box on the calling thread, which must be the window thread.
void ShowMessageBoxNow(const std::string& text, const std::string& caption, Icon icon);

}  // namespace platform
