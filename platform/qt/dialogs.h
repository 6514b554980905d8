#pragma once
// Message boxes of the windowed launcher: a QMessageBox without an owner,
// always shown by the window thread. The caller waits until the box is
// closed (a caller on another thread too); the other windows keep their input.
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
