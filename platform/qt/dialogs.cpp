#include "platform/qt/dialogs.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace platform {
namespace {

QMessageBox::Icon ToQtIcon(Icon icon) {
    switch (icon) {
        case Icon::Error: return QMessageBox::Critical;
        case Icon::Warning: return QMessageBox::Warning;
        case Icon::Information: return QMessageBox::Information;
        case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void ShowMessageBoxNow(const std::string& text, const std::string& caption, Icon icon) {
    QMessageBox box(ToQtIcon(icon), QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok);
    // Texts carry paths and server replies: show them as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    // No owner window: keep the box above the skin so it cannot hide behind it.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // A box without an owner holds no window: the caller waits for it, but the
    // skin still moves, minimises and closes meanwhile (a modal box would
    // leave Close dead until it is dismissed).
    box.setWindowModality(Qt::NonModal);
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    box.show();
    loop.exec();
}

QtDialogs::QtDialogs(QObject* anchor) : anchor_(anchor) {}

void QtDialogs::MessageBox(const std::string& text, const std::string& caption, Icon icon) {
    if (!anchor_ || QThread::currentThread() == anchor_->thread()) {
        ShowMessageBoxNow(text, caption, icon);
        return;
    }
    QMetaObject::invokeMethod(
        anchor_.data(), [&] { ShowMessageBoxNow(text, caption, icon); }, Qt::BlockingQueuedConnection);
}

}  // namespace platform
