// Program entry: the windowed launcher, or one update pass in the terminal.
#include <string>
#include <vector>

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
#ifdef VORN_WITH_GUI
    if (!headless) return vorn::RunWindowed(argc, argv);
#endif
    return vorn::RunHeadless(args);
}
