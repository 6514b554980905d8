#pragma once
// The user's desktop folder.
#include <filesystem>
#include <optional>

namespace platform {

// The desktop folder as the user's XDG settings name it (`xdg-user-dir
// DESKTOP`), else Qt's idea of it. Nothing when no such folder exists; the
// folder is never created.
std::optional<std::filesystem::path> UserDesktopFolder();

}  // namespace platform
