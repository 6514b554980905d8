#include "window/game_start.h"

#include <algorithm>
#include <system_error>

#include "core/entry.h"
#include "platform/process.h"

namespace vorn {

std::filesystem::path GameProgramPath(const std::string& launcherFolder, const std::u16string& gamePath) {
    std::string relative = ToUtf8(gamePath);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return std::filesystem::path(launcherFolder + relative);
}

bool IsLoadedModule(const std::filesystem::path& program) {
    std::error_code ec;
    auto same = [&](const std::filesystem::path& other) {
        return !other.empty() && std::filesystem::equivalent(program, other, ec) && !ec;
    };
    if (same(platform::process().ExePath())) return true;
    return std::ranges::any_of(platform::LoadedModuleFiles(), same);
}

}  // namespace vorn
