// Program entry: the windowed launcher, or one update pass in the terminal.
#include <cstdio>
#include <string>
#include <vector>

#include "core/entry.h"
#include "engine/pass/pass_settings.h"
#include "frontends/headless/headless.h"
#include "platform/process.h"

#ifdef VORN_WITH_GUI
#include "frontends/windowed/run_windowed.h"
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    platform::SetCommandLineArguments(args);
    bool headless = false;
    for (const auto& a : args)
        if (a == "--headless") headless = true;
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
#ifdef VORN_WITH_GUI
    if (!headless) return vorn::RunWindowed(argc, argv);
#endif
    return vorn::RunHeadless(args);
}
