#include "platform/desktop_notice.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace platform {
namespace {

// Starts `argv[0]` found on the PATH, with nothing to read and its output
// dropped; false when it cannot be started (not installed, say). The tool
// ends on its own; the program that asked usually ends first.
bool StartTool(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = 0;
    const int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0;
}

// `text` as a string in GLib's text form of D-Bus values, which gdbus reads
// its arguments in.
std::string GVariantString(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\') quoted += '\\';
        if (c == '\n') {
            quoted += "\\n";
            continue;
        }
        quoted += c;
    }
    return quoted + "'";
}

}  // namespace

void ShowDesktopNotice(const std::string& summary, const std::string& body) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) return;  // no desktop to show it on
    if (StartTool({"notify-send", "--app-name=VORN launcher", "--icon=dialog-error", "--", summary, body})) return;
    // Without libnotify's tool, the desktop's notification service directly
    // through GLib's D-Bus tool, which GNOME and most desktops have.
    StartTool({"gdbus", "call", "--session", "--dest=org.freedesktop.Notifications",
               "--object-path=/org/freedesktop/Notifications", "--method=org.freedesktop.Notifications.Notify",
               GVariantString("VORN launcher"), "0", GVariantString("dialog-error"), GVariantString(summary),
               GVariantString(body), "[]", "{}", "-1"});
}

}  // namespace platform
