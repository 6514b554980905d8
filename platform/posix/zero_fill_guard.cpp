#include "platform/posix/zero_fill_guard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform::posix {
namespace {

// One guarded range. The handler may run on any thread at any moment, so it
// reads a slot without a lock: `sequence` is odd while the slot holds a live
// range and changes whenever the slot is given up or taken again (a sequence
// lock), so that a reader which sees the same odd value before and after
// reading the bounds has read one range whole. `taken` keeps two owners out
// of one slot.
struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<std::uint64_t> sequence{0};
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> filled{false};
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<std::uintptr_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the signal handler reads the table without locks");

// Static storage: zero-initialised before any code runs, never destroyed
// (a handler may still read it while the process exits).
Slot slots[ZeroFillGuard::kSlots];
struct sigaction previousAction;  // what SIGBUS did before ours; written once, before ours is installed
std::uintptr_t pageSize = 4096;

// Whether a live slot holds `address`; then `end` is the end of its range.
bool Holds(const Slot& slot, std::uintptr_t address, std::uintptr_t& end) {
    const std::uint64_t before = slot.sequence.load(std::memory_order_acquire);
    if (before % 2 == 0) return false;
    const std::uintptr_t begin = slot.begin.load(std::memory_order_relaxed);
    end = slot.end.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    return slot.sequence.load(std::memory_order_relaxed) == before && address >= begin && address < end;
}

// What SIGBUS does without us.
void PassOn(int signal, siginfo_t* info, void* context) {
    const bool sent = info->si_code <= 0;  // by kill() or raise(), not by a fault
    if (previousAction.sa_flags & SA_SIGINFO) {
        if (previousAction.sa_sigaction) previousAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousAction.sa_handler == SIG_IGN && sent) return;
    if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
        return;
    }
    // The default action (a fault cannot be ignored): with ours gone, a
    // fault repeats when the handler returns and ends the process with the
    // address it had; a sent signal is sent again (blocked until we return).
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    if (sent) ::raise(signal);
}

// Only calls that a signal handler may make (mmap is a plain system call).
void OnBusError(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (info->si_code > 0) {
        for (Slot& slot : slots) {
            std::uintptr_t end = 0;
            if (!Holds(slot, address, end)) continue;
            // Everything from this page on reads as zeros: the file has no
            // bytes for it now, and one call covers the rest of the range.
            const std::uintptr_t page = address & ~(pageSize - 1);
            void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (zeros == MAP_FAILED) break;
            slot.filled.store(true, std::memory_order_release);
            errno = savedErrno;
            return;
        }
    }
    PassOn(signal, info, context);
    errno = savedErrno;
}

// Once for the process; false when the handler could not be installed.
bool Install() {
    pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction ours {};
    ours.sa_sigaction = OnBusError;
    // On the thread's alternate stack where it has one (a sanitizer's): the
    // fault may come from deep inside a decoder.
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&ours.sa_mask);
    // The previous action is read first, so that it is whole before ours can run.
    if (::sigaction(SIGBUS, nullptr, &previousAction) != 0) return false;
    return ::sigaction(SIGBUS, &ours, nullptr) == 0;
}

}  // namespace

ZeroFillGuard::ZeroFillGuard(const void* address, std::size_t size) {
    static const bool installed = Install();
    if (!installed || size == 0) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(address);
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = slots[i];
        bool expected = false;
        if (!slot.taken.compare_exchange_strong(expected, true, std::memory_order_acquire)) continue;
        // A reader that sees these bounds also sees the sequence step of the
        // slot's last owner, and so skips them until the slot is live again.
        std::atomic_thread_fence(std::memory_order_release);
        slot.begin.store(begin, std::memory_order_relaxed);
        slot.end.store(begin + size, std::memory_order_relaxed);
        slot.filled.store(false, std::memory_order_relaxed);
        slot.sequence.fetch_add(1, std::memory_order_release);  // odd: live
        slot_ = i;
        return;
    }
}

ZeroFillGuard::~ZeroFillGuard() {
    if (slot_ < 0) return;
    Slot& slot = slots[slot_];
    slot.sequence.fetch_add(1, std::memory_order_release);  // even: no longer live
    slot.taken.store(false, std::memory_order_release);
}

bool ZeroFillGuard::Filled() const { return slot_ >= 0 && slots[slot_].filled.load(std::memory_order_acquire); }

}  // namespace platform::posix
