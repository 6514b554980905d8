#include "platform/terminal.h"

#include <csignal>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {
namespace {

int Descriptor(Stream stream) { return stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO; }

// Counts resize signals; the handler only counts, the watchers compare.
std::atomic<unsigned> resizes{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "the signal handler needs a lock-free counter");

extern "C" void CountResize(int) { resizes.fetch_add(1, std::memory_order_relaxed); }

// The handler stays installed once set: a later watcher needs it as well,
// and a handler that only counts harms no one.
void InstallResizeHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = &CountResize;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;  // a resize must not interrupt the pass's reads and writes
        sigaction(SIGWINCH, &action, nullptr);
    });
}

int AskColumns(Stream stream) {
    winsize size{};
    if (::ioctl(Descriptor(stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

}  // namespace

bool IsTerminal(Stream stream) { return ::isatty(Descriptor(stream)) == 1; }

void UseParentConsole() {}  // a program here has the streams it was started with

TerminalWidth::TerminalWidth(Stream stream) : stream_(stream) {
    if (!IsTerminal(stream)) return;
    InstallResizeHandler();
    seenResizes_ = resizes.load(std::memory_order_relaxed);
    columns_ = AskColumns(stream);
}

TerminalWidth::~TerminalWidth() = default;

int TerminalWidth::Columns() {
    const unsigned now = resizes.load(std::memory_order_relaxed);
    if (now != seenResizes_) {
        seenResizes_ = now;
        columns_ = AskColumns(stream_);
    }
    return columns_;
}

}  // namespace platform
