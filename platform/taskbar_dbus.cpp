/*
 * Publishes launcher progress as D-Bus signals on the session bus. The two setters only update the
 * remembered visibility and fraction and then call Send, which compares them with what was last
 * sent and emits one Update signal when they differ enough. The factory returns null without a bus
 * connection.
 */
#include "platform/taskbar_dbus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <algorithm>
#include <cmath>

namespace platform {
namespace {
constexpr const char* kObjectPath = "/com/canonical/unity/launcherentry/vorn";
constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
}  // namespace

QVariantMap DbusTaskbarProgress::Properties(bool visible, double progress) {
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), progress);
    properties.insert(QStringLiteral("progress-visible"), visible);
    return properties;
}

void DbusTaskbarProgress::SetProgressState(vorn::TaskbarState state) {
    visible_ = state != vorn::TaskbarState::NoProgress;
    // Hiding also clears the fraction, so a bar shown again starts at 0 until a new value arrives.
    if (!visible_) progress_ = 0.0;
    Send();
}

void DbusTaskbarProgress::SetProgressValue(std::uint64_t completed, std::uint64_t total) {
    // A total of 0 gives 0 rather than a division by zero; 3 of 4 gives 0.75.
    progress_ = total == 0 ? 0.0 : std::clamp(double(completed) / double(total), 0.0, 1.0);
    Send();
}

void DbusTaskbarProgress::Send() {
    // Docks redraw on every signal: send only what a user could see change.
    if (sentOnce_ && visible_ == sentVisible_ && std::fabs(progress_ - sentProgress_) < 0.001) return;
    // Steps are measured from the last sent value, so small ones add up: after 0.5, 0.5004 is
    // skipped but 0.5012 goes out.
    sentOnce_ = true;
    sentVisible_ = visible_;
    sentProgress_ = progress_;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kInterface, QStringLiteral("Update"));
    signal << QString::fromLatin1(LauncherEntryAppUri) << Properties(visible_, progress_);
    QDBusConnection::sessionBus().send(signal);
}

std::unique_ptr<vorn::TaskbarProgress> CreateTaskbarProgress() {
    if (!QDBusConnection::sessionBus().isConnected()) return nullptr;
    return std::make_unique<DbusTaskbarProgress>();
}

}  // namespace platform
