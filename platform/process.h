#pragma once
// The running process: its executable, its id, and the ways it ends.
//
// Only the front ends end the process, through this port, so that tests can
// observe it: their implementation throws ProcessExitRequest instead of exiting.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system_error.h"

namespace platform {

// Thrown by test implementations of Process::Exit. Deliberately not derived
// from std::exception, so that handlers of ordinary errors let it pass.
struct ProcessExitRequest {
    int code;
};

class Process {
public:
    virtual ~Process() = default;
    // Full path of the running executable.
    virtual std::filesystem::path ExePath() const;
    virtual int Id() const;
    // Ends the process at once with `code`, destroying nothing.
    [[noreturn]] virtual void Exit(int code);
    // Asks the application to end normally (leave its event loop) once the
    // window thread gets to it; returns at once.
    virtual void RequestQuit() {}
    // The command-line arguments the process was started with (without the
    // program), for a restart after a self-update.
    virtual const std::vector<std::string>& Arguments() const;
};

Process& process();
void SetProcess(Process* p);  // not owned; null restores the default

// Sets the arguments reported by the default Process::Arguments().
void SetCommandLineArguments(std::vector<std::string> args);

// Hands the heap's free memory back to the system: a pass frees its buffers
// when it ends, and the windowed launcher stays open long after.
void ReleaseFreeMemory();

// The machine's physical memory in bytes; 0 when the system does not say.
std::uint64_t PhysicalMemoryBytes();

// Lowers the calling thread's priority below the others' (for work that
// helps but must not hold back the window thread on a busy machine). Cannot
// be undone by the thread.
void LowerThisThreadsPriority();

// Whether the file at `path` is a program that this system runs as it runs
// this one: an ELF executable of the running program's class, byte order and
// machine on Linux, a PE executable (not a library) for the running
// program's machine on Windows. Anything else, or a file that cannot be
// read, is not.
bool IsProgramForThisSystem(const std::filesystem::path& path);

// The files mapped into this process: the libraries and modules it loaded
// (its executable among them), each once.
std::vector<std::filesystem::path> LoadedModuleFiles();

}  // namespace platform
