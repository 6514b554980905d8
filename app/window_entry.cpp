// The window module's entry (app/window_module.h): the program has set up its
// command line; the module runs the window.
#include <type_traits>

#include "app/window_module.h"
#include "frontends/windowed/run_windowed.h"

extern "C" __attribute__((visibility("default"))) int vorn_window_main(int argc, char** argv) {
    return vorn::RunWindowed(argc, argv);
}

static_assert(std::is_same_v<decltype(&vorn_window_main), vorn::WindowEntry>);
