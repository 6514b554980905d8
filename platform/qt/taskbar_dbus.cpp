/*
 * Turns progress calls into launcher-entry signals on D-Bus. Both setters change the same state
 * and end in Send, which drops a signal that would show nothing new.
 */
#include "platform/qt/taskbar_dbus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <algorithm>
#include <cmath>

namespace platform {

QVariantMap DbusTaskbarProgress::Properties(bool visible, double progress) {
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), progress);
    properties.insert(QStringLiteral("progress-visible"), visible);
    return properties;
}

void DbusTaskbarProgress::SetProgressState(TaskbarState state) {
    visible_ = state != TaskbarState::NoProgress;
    // Without this reset, showing the bar again without a value would bring back the old progress.
    if (!visible_) progress_ = 0.0;
    Send();
}

void DbusTaskbarProgress::SetProgressValue(std::uint64_t completed, std::uint64_t total) {
    // 50 of 200 gives 0.25, 300 of 200 is held at 1, and a zero total gives 0 instead of a
    // division by zero.
    progress_ = total == 0 ? 0.0 : std::clamp(double(completed) / double(total), 0.0, 1.0);
    visible_ = true;  // a value shows the progress, as the taskbar's own progress does
    Send();
}

// Compares with the last value sent, not the last one set, so small steps add up: after 0.5 went
// out, 0.5006 is dropped but 0.5012 is sent.
void DbusTaskbarProgress::Send() {
    // Docks redraw on every signal: send only what a user could see change.
    if (sentOnce_ && visible_ == sentVisible_ && std::fabs(progress_ - sentProgress_) < 0.001) return;
    sentOnce_ = true;
    sentVisible_ = visible_;
    sentProgress_ = progress_;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(LauncherEntryObjectPath),
                                                     QString::fromLatin1(LauncherEntryInterface), QStringLiteral("Update"));
    signal << QString::fromLatin1(LauncherEntryAppUri) << Properties(visible_, progress_);
    connection_.send(signal);
}

std::unique_ptr<TaskbarProgress> CreateTaskbarProgress() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return nullptr;
    return std::make_unique<DbusTaskbarProgress>(bus);
}

}  // namespace platform
