#include "platform/desktop_notice.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <cstdlib>

extern char** environ;

namespace platform {

void ShowDesktopNotice(const std::string& summary, const std::string& body) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) return;  // no desktop to show it on
    const char* argv[] = {
        "notify-send", "--app-name=VORN launcher", "--icon=dialog-error", "--", summary.c_str(), body.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = 0;
    // The tool ends on its own; the program that asked usually ends first.
    posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
}

}  // namespace platform
