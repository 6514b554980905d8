// Program entry: the windowed launcher, or one update pass in the terminal.
#include <cstdio>
#include <string>
#include <vector>

#include "core/entry.h"
#include "engine/pass/pass_settings.h"
#include "frontends/headless/headless.h"
#include "platform/process.h"
#include "platform/terminal.h"

#ifdef VORN_WINDOW_MODULE
#include "app/window_start.h"
#endif
#ifdef VORN_WIN32_WINDOW
#include "frontends/win32/run_win32.h"
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    platform::SetCommandLineArguments(args);
    [[maybe_unused]] bool headless = false;  // read only where the build decides between window and terminal
    for (const auto& a : args)
        if (a == "--headless") headless = true;
    // On Windows the launcher is a window program (no console window opens
    // for it); started from a console, it prints there.
    platform::UseParentConsole();
    if (!headless) {
        // The windowed launcher takes the toolkit's own options too, so only
        // this one is read here; the terminal's pass reads all of its own.
        try {
            vorn::SetCommandLineRateLimit(vorn::FindRateLimitOption(args));
        } catch (const vorn::EngineError& e) {
            std::fprintf(stderr, "vorn-launcher: %s\n", e.what());
            return 2;
        }
    }
#ifdef VORN_WINDOW_MODULE
    if (!headless) return vorn::StartWindow(argc, argv);
#elif defined(VORN_WIN32_WINDOW)
    if (!headless) return vorn::win32::RunWin32Window();
#endif
    return vorn::RunHeadless(args);
}
