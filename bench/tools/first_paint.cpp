// Starts a program and tells, in milliseconds from its start, when each of
// its first N top-level windows was mapped and when it first showed pixels
// (sampled from the window's own content, which a compositor keeps). Then it
// ends the program.
//
//   first-paint N PROGRAM [ARGS...]   prints "map_ms paint_ms width height" per window
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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
    double mapped, painted = -1;
    int width = 0, height = 0;
};

double Since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Whether any of a grid of points of the window holds a pixel other than 0.
bool ShowsPixels(Display* display, Tracked& tracked) {
    const Window window = tracked.window;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
    tracked.width = attributes.width;
    tracked.height = attributes.height;
    for (int gy = 1; gy < 4; ++gy)
        for (int gx = 1; gx < 4; ++gx) {
            XImage* image = XGetImage(display, window, attributes.width * gx / 4, attributes.height * gy / 4, 1, 1,
                                      AllPlanes, ZPixmap);
            if (!image) continue;
            const unsigned long pixel = XGetPixel(image, 0, 0);
            XDestroyImage(image);
            if (pixel != 0) return true;
        }
    return false;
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
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    std::vector<Tracked> windows;
    std::size_t painted = 0;
    const auto deadline = start + std::chrono::seconds(60);
    while (painted < wanted && Clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.event == root && windows.size() < wanted)
                windows.push_back({event.xmap.window, Since(start)});
        }
        for (Tracked& t : windows)
            if (t.painted < 0 && ShowsPixels(display, t)) {
                t.painted = Since(start);
                ++painted;
            }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    for (const Tracked& t : windows) std::printf("%.1f %.1f %d %d\n", t.mapped, t.painted, t.width, t.height);
    XCloseDisplay(display);
    return painted == wanted ? 0 : 1;
}
