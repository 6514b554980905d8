#pragma once
// Where the game program lies, and whether it is the launcher itself.
#include <filesystem>
#include <string>

namespace vorn {

// The game program: the launcher's folder followed by the game path, with
// the settings' backslashes as "/".
std::filesystem::path GameProgramPath(const std::string& launcherFolder, const std::u16string& gamePath);

// Whether `program` is the launcher's own executable or a file it has loaded.
bool IsLoadedModule(const std::filesystem::path& program);

}  // namespace vorn
