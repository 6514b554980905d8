#include "window/game_start.h"

#include <algorithm>
#include <system_error>

#include "core/entry.h"
#include "platform/process.h"

namespace vorn {

std::filesystem::path GameProgramPath(const std::string& launcherFolder, const std::u16string& gamePath) {
    std::string relative = ToUtf8(gamePath);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // Read as UTF-8 everywhere: on Windows a plain string would be read in
    // the C library's code page, which is not UTF-8 there.
    const std::string path = launcherFolder + relative;
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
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
