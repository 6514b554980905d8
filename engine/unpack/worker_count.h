#pragma once
// How many threads a pass works with, for both the local check's hashing
// and the unpack pool.

namespace vorn {

// VORN_WORKERS when it names a positive number (at most 256), else one per
// logical processor (at least one).
unsigned WorkerCount();

// Unpack workers on their own: VORN_WORKERS as above, else one per logical
// processor up to kMostUnpackWorkers. Each holds a bzip2 block of 3.6 MB
// while it unpacks, and past that many an install is bound by its transfers,
// not by unpacking (on 15 cores, 294 MB of objects: 8 workers 2.14 s, 15
// workers 2.21 s, 26 MB more held).
inline constexpr unsigned kMostUnpackWorkers = 8;
unsigned UnpackWorkerCount();

}  // namespace vorn
