// The running process as Linux tells it.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "platform/process.h"
#include "platform/resources.h"

namespace platform {

std::filesystem::path Process::ExePath() const {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

int Process::Id() const { return static_cast<int>(::getpid()); }

// The loaded file itself, even after an update renamed or replaced it.
std::filesystem::path ExecutableImage() { return "/proc/self/exe"; }

void LowerThisThreadsPriority() {
    // On Linux a thread's nice value is its own: the process's other threads keep theirs.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, thread, 5);
}

void ReleaseFreeMemory() { ::malloc_trim(0); }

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
