#include "app/window_start.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/window_module.h"
#include "platform/desktop_notice.h"
#include "platform/loadable_module.h"
#include "platform/resources.h"

namespace vorn {
namespace {

// The Qt libraries that the window module links. On Debian and Ubuntu the
// package libqt6widgets6 brings them all.
constexpr const char* kToolkitLibraries[] = {"libQt6Core.so.6", "libQt6Gui.so.6", "libQt6Widgets.so.6",
                                             "libQt6DBus.so.6"};

// What the player reads when the window's toolkit cannot be loaded: which
// libraries are missing, which package brings them, and that the terminal
// pass works without them. The loader's own message would name only the
// first library it missed, in terms a player cannot act on.
std::string ToolkitMissingText() {
    std::string missing;
    for (const char* library : kToolkitLibraries) {
        if (platform::LoadableModule::SystemLibraryLoads(library)) continue;
        missing += missing.empty() ? "" : ", ";
        missing += library;
    }
    std::string text = "The launcher's window needs Qt 6 (version 6.4 or later)";
    text += missing.empty() ? ", and the Qt 6 on this system cannot be used: it is older than 6.4, or parts of it "
                              "are missing."
                            : ", and this system lacks " + missing + ".";
    text +=
        "\nOn Debian and Ubuntu the package libqt6widgets6 provides them: sudo apt install libqt6widgets6"
        "\nWithout the window, \"vorn-launcher --headless\" in the game folder runs the update in the terminal.";
    return text;
}

int ReportToolkitMissing() {
    const std::string text = ToolkitMissingText();
    std::fprintf(stderr, "vorn-launcher: %s\n", text.c_str());
    platform::ShowDesktopNotice("The VORN launcher cannot open its window", text);
    return kExitNoWindowToolkit;
}

}  // namespace

int StartWindow(int argc, char** argv) {
    const auto bytes = platform::FindRcData(kWindowResource);
    if (!bytes) {
        std::fputs(
            "vorn-launcher: this build carries no window; run \"vorn-launcher --headless\" in the game "
            "folder for the update pass in the terminal.\n",
            stderr);
        return 2;  // the exit status of a wrong command line
    }
    std::unique_ptr<platform::LoadableModule> module;
    try {
        module = platform::LoadableModule::FromBytes("vorn-window", *bytes);
    } catch (const std::exception&) {
        return ReportToolkitMissing();
    }
    const auto entry = reinterpret_cast<WindowEntry>(module->Symbol(kWindowEntry));
    if (!entry) {
        std::fputs("vorn-launcher: the window module of this build is damaged (it lacks its entry).\n", stderr);
        return 1;  // a build that cannot run
    }
    return entry(argc, argv);  // the module itself stays mapped until the process ends
}

}  // namespace vorn
