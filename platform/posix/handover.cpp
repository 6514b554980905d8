// The handover on POSIX: a running program's file may be removed, so a
// script replaces it once the program has ended (update.sh beside it).
#include "platform/handover.h"

#include <fcntl.h>
#include <spawn.h>

#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/system_error.h"

extern char** environ;

namespace platform {
namespace {

// The system's shell on `script` in a session of its own, its input from
// nothing, so that it outlives this process. The name is an argument, never
// parsed by a shell.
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

}  // namespace

std::optional<HandoverFailure> HandOver(const Handover& plan) {
    const std::filesystem::path script = std::filesystem::path(ExecutableFolder()) / "update.sh";
    // Replaced whole: a link at that name is replaced itself, never followed.
    const Folder launcherFolder = Folder::At(ExecutableFolder());
    const int error = launcherFolder.IsOpen() ? ReplaceFile(launcherFolder, "update.sh", BuildUpdateScript(plan))
                                              : SystemError::Last().Code();
    if (error != 0) return HandoverFailure{true, "Cannot write " + script.string() + ": " + SystemError(error).Text()};
    if (const SystemError started = StartScriptDetached(script)) {
        // Without the script nothing would replace the launcher: keep running.
        std::error_code ec;
        std::filesystem::remove(script, ec);
        return HandoverFailure{false, "Cannot start " + script.string() + ": " + started.Text()};
    }
    return std::nullopt;
}

// The script removed the old file already.
void RemoveFormerVersions(const std::filesystem::path&) {}

}  // namespace platform
