// The running process as Linux tells it.
#include <malloc.h>
#include <unistd.h>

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

void ReleaseFreeMemory() { ::malloc_trim(0); }

}  // namespace platform
