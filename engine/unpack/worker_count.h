#pragma once
// How many threads a pass works with, for both the local check's hashing
// and the unpack pool.

namespace vorn {

// VORN_WORKERS when it names a positive number (at most 256), else one per
// logical processor (at least one).
unsigned WorkerCount();

}  // namespace vorn
