#pragma once
// The desktop shortcut: a freedesktop launcher file (.desktop) in the user's
// desktop folder that starts the launcher from its own folder.
#include <filesystem>
#include <optional>
#include <string>

namespace vorn {

// Whether `name` can be a file name inside the desktop folder: not empty, no
// "/" and no NUL, and not "." or "..".
bool IsPlainShortcutName(const std::u16string& name);

// One argument of an Exec line, quoted by the desktop-entry rules (and then
// escaped as a string value, so it can be written as it stands).
std::string QuoteExecArgument(const std::string& argument);

// A string value of a desktop entry: backslash, line breaks and tabs escaped.
std::string EscapeDesktopValue(const std::string& value);

// The whole text of the launcher file.
std::string DesktopEntryText(const std::string& target, const std::string& name,
                             const std::string& workingFolder, const std::string& description,
                             const std::string& icon);

// Writes `<desktopFolder>/<name>.desktop` (mode 0755), replacing any file or
// link of that name. Returns the path written, or nothing when the name is
// refused or the file could not be written.
std::optional<std::filesystem::path> WriteDesktopShortcut(const std::filesystem::path& desktopFolder,
                                                          const std::u16string& target,
                                                          const std::u16string& name,
                                                          const std::u16string& workingFolder,
                                                          const std::u16string& description);

// Writes the shortcut into the user's desktop folder; does nothing for an
// empty or refused name or when there is no desktop folder. Failures are
// silent: the launcher works without its shortcut.
void CreateDesktopIcon(const std::u16string& target, const std::u16string& name,
                       const std::u16string& workingFolder, const std::u16string& description);

}  // namespace vorn
