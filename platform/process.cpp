/*
 * Gives access to the running process through one replaceable object: process() returns the one
 * installed by SetProcess, or else a built-in default. The default's arguments sit in a static
 * list that SetCommandLineArguments replaces whole, so set them before other threads read them.
 */
#include "platform/process.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>

namespace platform {
namespace {
std::atomic<Process*> installed{nullptr};
std::vector<std::string>& StoredArguments() {
    static std::vector<std::string> args;
    return args;
}
}  // namespace

std::filesystem::path Process::ExePath() const {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

int Process::Id() const { return static_cast<int>(::getpid()); }

void Process::Exit(int code) {
    // _Exit does not flush stdio on Linux, so buffered output would be lost without these two
    // calls.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

const std::vector<std::string>& Process::Arguments() const { return StoredArguments(); }

Process& process() {
    static Process real;
    Process* p = installed.load();
    return p ? *p : real;
}

void SetProcess(Process* p) { installed.store(p); }

void SetCommandLineArguments(std::vector<std::string> args) { StoredArguments() = std::move(args); }

void ReleaseFreeMemory() { ::malloc_trim(0); }

}  // namespace platform
