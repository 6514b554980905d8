#pragma once
// Unpacking on every core: a pool of workers, each running an ObjectPipeline.
//
// The thread that receives a reply cuts it into objects and hands each
// object's bytes, in order, to the pool (Begin, Deliver, Close). A free worker
// takes the oldest object that has no worker yet and stays with it until its
// file is verified and in place, or refused. Workers decide nothing and show
// nothing: each object ends in one Report, which the receiving thread
// collects and acts on.
//
// Compressed bytes that wait for a worker are bounded: Deliver blocks while
// the bound is reached, so that a slow disk or core slows the transfer
// instead of filling memory. The receiver must not have more objects open
// for delivery at once than the pool has workers; then the bytes that hold
// the bound up always belong to an object that a worker can take on.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/unpack/object_pipeline.h"
#include "platform/files.h"

namespace vorn {

class UnpackPool {
public:
    enum class Outcome {
        Verified,      // the file is in place
        Mismatch,      // unpacked whole, but the digest differs; nothing was renamed
        OpenFailed,    // the staged file could not be made (error)
        NotCommitted,  // verified, but the rename failed (error)
        Corrupt,       // a damaged stream (bzStatus, or zstdError for a zstd object)
        TooLarge,      // unpacked beyond the listed size
        NoSpace,       // the file system is full (error)
        WriteFailed,   // another write error (error, produced, written)
        Damaged,       // the stream ended before the object's bytes did, or ran past them
        Abandoned,     // given up because the transfer was given up
        Internal,      // a library call failed (message)
    };
    struct Report {
        std::size_t tag = 0;  // the caller's name for the object (an entry index)
        ObjectTarget target;
        Outcome outcome = Outcome::Verified;
        int error = 0;
        int bzStatus = 0;
        std::size_t zstdError = 0;
        std::size_t produced = 0, written = 0;
        std::string message;
        bool Failed() const { return outcome != Outcome::Verified && outcome != Outcome::Mismatch; }
    };
    class Job;
    using JobHandle = std::shared_ptr<Job>;

    // `root` must stay open while the pool lives.
    UnpackPool(const platform::Folder& root, unsigned workers, std::size_t bytesInFlight);
    ~UnpackPool();  // abandons what is unfinished and joins the workers
    UnpackPool(const UnpackPool&) = delete;
    UnpackPool& operator=(const UnpackPool&) = delete;

    unsigned Workers() const { return static_cast<unsigned>(threads_.size()); }

    // Starts an object; its bytes follow through Deliver, and Close ends them.
    JobHandle Begin(std::size_t tag, ObjectTarget target);
    // Copies the bytes into the object's queue; blocks while the bound is
    // reached. Bytes for an object that has its report already are dropped.
    void Deliver(const JobHandle& job, const char* data, std::size_t size);
    // Every byte of the object has been delivered; with `cut`, the reply
    // ended before the object did. A stream that ends inside the delivered
    // bytes is damaged either way; one that does not is damaged only when
    // the reply was not cut (then the object is Abandoned).
    void Close(const JobHandle& job, bool cut = false);
    // Gives the object up: its worker abandons it (the staged file goes).
    void Abandon(const JobHandle& job);
    // Gives up every object that is not closed yet; closed ones finish.
    void AbandonOpen();

    // The reports that are ready, oldest first (does not wait).
    std::vector<Report> TakeReports();
    // Waits until every object that needs no more bytes (closed or
    // abandoned) has its report; objects still open are not waited for.
    // Once every object is closed or abandoned, that is every object.
    void WaitClosed();

private:
    void Work();
    void Run(Job& job, ObjectPipeline& pipeline);
    void Finish(Job& job, Report report);
    void Release(std::size_t bytes);

    const platform::Folder& root_;
    const std::size_t bound_;
    std::mutex mutex_;
    // Idle workers wait here for a job to take; a worker with a job waits on
    // that job's own signal, so that bytes for one object wake its worker
    // alone and not every core's.
    std::condition_variable workAvailable_;
    std::condition_variable roomOrDone_;     // the receiver: room under the bound, or a report
    std::vector<JobHandle> unfinished_;      // every job without its report yet
    std::deque<JobHandle> waiting_;          // jobs that no worker has taken yet, oldest first
    std::vector<Report> reports_;
    std::size_t queuedBytes_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vorn
