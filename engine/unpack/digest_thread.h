#pragma once
// An MD5 digest taken on a thread of its own, beside the unpacking that
// produces the bytes: for a large file, digesting costs about twice what
// decoding a zstd object does, and one thread doing both made the largest
// file of an install its slowest part.
//
// The producer fills buffers of the digest's own (Next), hands each on in
// order (Add) and may go on reading a buffer it handed on (to write it out)
// until it asks for the next one; Final waits for every byte handed on.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "core/entry.h"

namespace vorn {

class DigestThread {
public:
    // Every unpack worker holds its buffers: 128 KiB ones install as fast as
    // 256 KiB ones did and keep 4 MiB less resident on 8 workers.
    static constexpr std::size_t kBufferSize = 128 * 1024, kBuffers = 4;

    DigestThread();   // throws platform::LibraryError when the digest cannot start
    ~DigestThread();  // joins the thread
    DigestThread(const DigestThread&) = delete;
    DigestThread& operator=(const DigestThread&) = delete;

    // Starts a new digest; what was handed on and not taken by Final is dropped.
    void Restart();
    // A buffer of kBufferSize bytes to fill; waits until the digest is done
    // with it. The same buffer until Add hands it on.
    char* Next();
    // Hands the first `size` bytes of the buffer from Next on to the digest.
    void Add(std::size_t size);
    // Waits for every byte handed on; false when the library refused any.
    bool Final(Digest& out);

private:
    void Work();
    // Waits until the thread has taken every buffer handed on.
    void Drain(std::unique_lock<std::mutex>& lock);

    std::vector<char> buffers_;
    std::size_t sizes_[kBuffers] = {};
    std::size_t first_ = 0;  // the oldest buffer handed on
    std::size_t filled_ = 0;  // buffers handed on and not digested yet
    bool refused_ = false;
    bool stopping_ = false;
    Md5 digest_;
    std::mutex mutex_;
    std::condition_variable handedOn_, digested_;
    std::thread thread_;  // last: it starts once everything it uses is there
};

}  // namespace vorn
