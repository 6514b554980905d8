#pragma once
// What the launcher asks of the Windows shell: start the game, open a web
// address in the player's browser, put a shortcut on the desktop.
#include <filesystem>
#include <optional>
#include <string>

namespace vorn::win32 {

// Starts `program` as a new process, without arguments, shown normally, in
// `folder`. The path is the program itself, never a command line. Returns
// the system's error code when it did not start.
std::optional<unsigned long> StartProgram(const std::filesystem::path& program, const std::filesystem::path& folder);

// The system's words for an error code (UTF-8, one line), or its number.
std::string ErrorText(unsigned long code);

// Opens a web address (window/links.h: IsBrowserLink) with the system's
// default handler; anything else is refused (false).
bool OpenWebAddress(const std::string& address);

// Whether `name` can be the name of a file in the desktop folder: not empty,
// none of the characters Windows refuses in file names or that lead into
// another folder, not "." or "..", no trailing dot or blank.
bool IsPlainShortcutName(const std::wstring& name);

// Writes `<desktop>\<name>.lnk`: a shell link to `target` that starts in
// `workingFolder`, with `description` and the target's first icon; replaces
// a file of that name. The desktop is the current user's desktop folder.
// Returns the file written, or nothing (a refused name, no desktop folder, a
// failed save).
std::optional<std::filesystem::path> CreateDesktopShortcut(const std::wstring& target, const std::wstring& name,
                                                           const std::wstring& workingFolder,
                                                           const std::wstring& description);

}  // namespace vorn::win32
