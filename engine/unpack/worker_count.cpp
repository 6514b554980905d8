/*
 * Chooses thread counts from VORN_WORKERS, or from the processor count when that gives nothing
 * usable; a usable setting also overrides the cap on unpack workers.
 */
#include "engine/unpack/worker_count.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <thread>

namespace vorn {

namespace {

// VORN_WORKERS when it names a positive number, at most 256; else 0.
unsigned WorkersSetting() {
    if (const char* setting = std::getenv("VORN_WORKERS"); setting && *setting) {
        unsigned n = 0;
        const char* end = setting + std::char_traits<char>::length(setting);
        const auto r = std::from_chars(setting, end, n);
        // The whole text must be the number: "8x", "-1", "0" and a value too large for unsigned
        // all give 0, while "1000" gives 256.
        if (r.ec == std::errc() && r.ptr == end && n > 0) return std::min(n, 256u);
    }
    return 0;
}

// hardware_concurrency may return 0 when the count is not known.
unsigned Processors() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

unsigned WorkerCount() {
    const unsigned setting = WorkersSetting();
    return setting > 0 ? setting : Processors();
}

unsigned UnpackWorkerCount() {
    const unsigned setting = WorkersSetting();
    return setting > 0 ? setting : std::min(Processors(), kMostUnpackWorkers);
}

}  // namespace vorn
