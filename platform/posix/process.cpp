// The running process as Linux tells it.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <optional>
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

namespace {

// The start of an ELF header: identification, type and machine; none when
// the file cannot be read or is too short.
std::optional<std::array<unsigned char, 20>> ElfHead(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 20> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) return std::nullopt;
    return head;
}

}  // namespace

bool IsProgramForThisSystem(const std::filesystem::path& path) {
    static const auto own = ElfHead("/proc/self/exe");
    const auto head = ElfHead(path);
    if (!own || !head || std::memcmp(head->data(), "\x7f" "ELF", 4) != 0) return false;
    // Class and byte order (identification bytes 4 and 5) as the running program's.
    if ((*head)[4] != (*own)[4] || (*head)[5] != (*own)[5]) return false;
    // Type (bytes 16-17): an executable or a position-independent one; machine (18-19) as ours.
    const bool little = (*head)[5] == 1;
    const unsigned type = little ? (*head)[16] | ((*head)[17] << 8) : ((*head)[16] << 8) | (*head)[17];
    constexpr unsigned kExecutable = 2, kSharedObject = 3;
    return (type == kExecutable || type == kSharedObject) && (*head)[18] == (*own)[18] && (*head)[19] == (*own)[19];
}

// The loaded file itself, even after an update renamed or replaced it.
std::filesystem::path ExecutableImage() { return "/proc/self/exe"; }

void LowerThisThreadsPriority() {
    // On Linux a thread's nice value is its own: the process's other threads keep theirs.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, thread, 5);
}

void ReleaseFreeMemory() { ::malloc_trim(0); }

std::uint64_t PhysicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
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
