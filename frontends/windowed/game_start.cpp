#include "frontends/windowed/game_start.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <system_error>

#include "core/entry.h"
#include "platform/process.h"

namespace vorn {

std::filesystem::path GameProgramPath(const std::string& launcherFolder, const std::u16string& gamePath) {
    std::string relative = ToUtf8(gamePath);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // No separator is added, so one of the parts must bring it: "/opt/g/" and "bin\a.exe" give
    // "/opt/g/bin/a.exe".
    return std::filesystem::path(launcherFolder + relative);
}

bool IsLoadedModule(const std::filesystem::path& program) {
    std::error_code ec;
    auto same = [&](const std::filesystem::path& other) {
        return !other.empty() && std::filesystem::equivalent(program, other, ec) && !ec;
    };
    if (same(platform::process().ExePath())) return true;
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> seen;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        if (seen.insert(path).second && same(path)) return true;
    }
    return false;
}

}  // namespace vorn
