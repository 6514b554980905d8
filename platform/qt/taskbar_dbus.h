#pragma once
// Progress on the launcher's taskbar entry or dock icon, through the
// freedesktop launcher-entry signal (com.canonical.Unity.LauncherEntry),
// which KDE Plasma, Dash to Dock, Plank and others show.
#include <QDBusConnection>
#include <QString>
#include <QVariantMap>
#include <memory>

#include "platform/taskbar.h"

namespace platform {

// The desktop file the entry belongs to: the one the desktop shortcut writes.
inline constexpr const char* LauncherEntryAppUri = "application://vorn-launcher.desktop";

class DbusTaskbarProgress : public TaskbarProgress {
public:
    // Signals go out on `connection` (the session bus in the launcher).
    explicit DbusTaskbarProgress(QDBusConnection connection) : connection_(std::move(connection)) {}

    void SetProgressState(TaskbarState state) override;
    void SetProgressValue(std::uint64_t completed, std::uint64_t total) override;

    // The properties the next signal carries (for tests).
    static QVariantMap Properties(bool visible, double progress);

private:
    void Send();
    QDBusConnection connection_;
    bool visible_ = false;
    double progress_ = 0.0;
    bool sentOnce_ = false;
    bool sentVisible_ = false;
    double sentProgress_ = -1.0;
};

// The object path the signal comes from.
inline constexpr const char* LauncherEntryObjectPath = "/com/canonical/unity/launcherentry/vorn";
inline constexpr const char* LauncherEntryInterface = "com.canonical.Unity.LauncherEntry";

// Null when there is no session bus to talk to.
std::unique_ptr<TaskbarProgress> CreateTaskbarProgress();

}  // namespace platform
