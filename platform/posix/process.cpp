// The running process as Linux tells it.
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "platform/process.h"
#include "platform/resources.h"

extern char** environ;

namespace platform {

std::filesystem::path Process::ExePath() const {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

int Process::Id() const { return static_cast<int>(::getpid()); }

// The loaded file itself, even after an update renamed or replaced it.
std::filesystem::path ExecutableImage() { return "/proc/self/exe"; }

void ReleaseFreeMemory() { ::malloc_trim(0); }

SystemError StartScriptDetached(const std::filesystem::path& script) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);  // no controlling terminal
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const std::string name = script.string();
    const char* argv[] = {"/bin/sh", name.c_str(), nullptr};
    const int rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return SystemError(rc);
}

std::vector<std::filesystem::path> LoadedModuleFiles() {
    std::vector<std::filesystem::path> files;
    std::set<std::string> seen;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        std::string path = line.substr(slash);
        if (seen.insert(path).second) files.emplace_back(std::move(path));
    }
    return files;
}

}  // namespace platform
