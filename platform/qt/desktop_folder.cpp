/*
 * Finds the desktop folder by asking xdg-user-dir first and Qt second; an answer counts only if it
 * is an absolute path to an existing folder.
 */
#include "platform/qt/desktop_folder.h"

#include <QProcess>
#include <QStandardPaths>
#include <system_error>

namespace platform {
namespace {

std::optional<std::filesystem::path> ExistingFolder(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    std::filesystem::path folder(path.toStdString());
    std::error_code ec;
    if (!folder.is_absolute() || !std::filesystem::is_directory(folder, ec)) return std::nullopt;
    return folder;
}

QString AskXdgUserDir() {
    QProcess query;
    // Started as a program with one argument: no shell sees anything here.
    query.start(QStringLiteral("xdg-user-dir"), {QStringLiteral("DESKTOP")});
    // Blocks the caller for up to three seconds, plus one more to collect a killed process. A
    // program that cannot be started ends up here as well.
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished(1000);
        return {};
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return {};
    // The output ends in a newline, which would otherwise become part of the path.
    return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
}

}  // namespace

std::optional<std::filesystem::path> UserDesktopFolder() {
    if (auto folder = ExistingFolder(AskXdgUserDir())) return folder;
    return ExistingFolder(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

}  // namespace platform
