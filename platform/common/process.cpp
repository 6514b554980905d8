/*
 * Hands out the process object installed with SetProcess, or a shared default when none is
 * installed. The arguments sit in one static list that is replaced without a lock.
 */
#include "platform/process.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
std::atomic<Process*> installed{nullptr};
std::vector<std::string>& StoredArguments() {
    static std::vector<std::string> args;
    return args;
}
}  // namespace

void Process::Exit(int code) {
    // _Exit runs no exit handlers or static destructors and need not flush stdio, so buffered
    // output is flushed first.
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

}  // namespace platform
