// Starts a program and tells, in milliseconds from its start, when each of
// its first N top-level windows was mapped and when the program first drew
// into it (the first damage the X server reports for the window: pixels the
// program put there, not the server's own fill at mapping). Then it ends the
// program.
//
//   first-paint N PROGRAM [ARGS...]   prints "map_ms paint_ms width height" per window
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Tracked {
    Window window;
    double mapped = -1, painted = -1;
    int width = 0, height = 0;
};

double Since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }  // a window may go away while sampled

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: first-paint N PROGRAM [ARGS...]\n");
        return 2;
    }
    const std::size_t wanted = static_cast<std::size_t>(std::atoi(argv[1]));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "first-paint: no display\n");
        return 1;
    }
    XSetErrorHandler(&IgnoreErrors);
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "first-paint: the display has no DAMAGE extension\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    // Every top-level window is watched from its creation, so that no
    // drawing before the mapping can slip by; those mapped are reported.
    std::vector<Tracked> created, windows;
    auto find = [](std::vector<Tracked>& list, Window window) -> Tracked* {
        for (Tracked& t : list)
            if (t.window == window) return &t;
        return nullptr;
    };
    std::size_t painted = 0;
    const auto deadline = start + std::chrono::seconds(60);
    while (painted < wanted && Clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
                XDamageCreate(display, event.xcreatewindow.window, XDamageReportRawRectangles);
                created.push_back({event.xcreatewindow.window});
            } else if (event.type == MapNotify && event.xmap.event == root && windows.size() < wanted) {
                Tracked* t = find(created, event.xmap.window);
                Tracked shown = t ? *t : Tracked{event.xmap.window};
                shown.mapped = Since(start);
                windows.push_back(shown);
            } else if (event.type == damageEvent + XDamageNotify) {
                const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
                const double now = Since(start);
                for (auto* list : {&created, &windows})
                    if (Tracked* t = find(*list, damage.drawable); t && t->painted < 0) {
                        t->painted = now;
                    }
            }
        }
        // A window drawn into before its mapping counts as painted when mapped.
        painted = 0;
        for (Tracked& t : windows) {
            if (t.painted >= 0 && t.painted < t.mapped) t.painted = t.mapped;
            if (t.painted >= 0) ++painted;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (Tracked& t : windows) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, t.window, &attributes)) {
            t.width = attributes.width;
            t.height = attributes.height;
        }
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    for (const Tracked& t : windows) std::printf("%.1f %.1f %d %d\n", t.mapped, t.painted, t.width, t.height);
    XCloseDisplay(display);
    return painted == wanted ? 0 : 1;
}
