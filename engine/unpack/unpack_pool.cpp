/*
 * Carries compressed bytes from the receiving thread to worker threads, one worker per object.
 * Begin puts a job on two lists at once: waiting_ until a worker takes it, and unfinished_ until
 * its report is stored. One mutex guards the lists, the queued pieces, the byte count and the
 * reports, while the pipelines work outside it. For each job the calls run Begin, then Deliver as
 * often as needed, then Close or Abandon; a worker that has caught up with an open job sleeps
 * until one of these calls wakes it.
 */
#include "engine/unpack/unpack_pool.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <utility>

namespace vorn {

class UnpackPool::Job {
public:
    Job(std::size_t t, ObjectTarget o) : tag(t), target(std::move(o)) {}
    const std::size_t tag;
    ObjectTarget target;
    std::deque<std::string> pieces;
    bool closed = false;     // every byte delivered
    bool cut = false;        // the reply ended before the object did
    bool abandoned = false;  // given up by the receiver
    bool finished = false;   // its report is out; further bytes are dropped
    std::condition_variable changed;  // its worker: bytes, the close, or abandonment
};

UnpackPool::UnpackPool(const platform::Folder& root, unsigned workers, std::size_t bytesInFlight)
    : root_(root), bound_(bytesInFlight) {
    threads_.reserve(std::max(1u, workers));
    // With workers 0 one thread still starts, as jobs would otherwise wait for good. The threads
    // start in the body, when the mutex and the conditions they use are already built.
    for (unsigned i = 0; i < std::max(1u, workers); ++i) threads_.emplace_back([this] { Work(); });
}

UnpackPool::~UnpackPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Wakes workers that sleep on a job's own signal; workAvailable_ does not reach them, and
        // the join below would hang.
        for (auto& job : unfinished_) {
            job->abandoned = true;
            job->changed.notify_all();
        }
    }
    workAvailable_.notify_all();
    roomOrDone_.notify_all();
    for (auto& t : threads_) t.join();
}

UnpackPool::JobHandle UnpackPool::Begin(std::size_t tag, ObjectTarget target) {
    auto job = std::make_shared<Job>(tag, std::move(target));
    std::lock_guard lock(mutex_);
    unfinished_.push_back(job);
    waiting_.push_back(job);
    workAvailable_.notify_one();
    return job;
}

void UnpackPool::Deliver(const JobHandle& job, const char* data, std::size_t size) {
    // An empty piece must not be queued: behind the end of a stream, Run would take it for surplus
    // bytes and report Damaged.
    if (size == 0) return;
    std::unique_lock lock(mutex_);
    // One piece larger than the bound may pass alone.
    roomOrDone_.wait(lock, [&] {
        // With a bound of 100 and 80 bytes queued, a piece of 30 waits until at most 70 are left,
        // and a piece of 150 until none are.
        return queuedBytes_ == 0 || queuedBytes_ + size <= bound_ || job->finished || job->abandoned;
    });
    // The wait can end because the job did, and a job can end while there is room. Bytes dropped
    // here were not counted, so nothing has to be released.
    if (job->finished || job->abandoned) return;
    job->pieces.emplace_back(data, size);
    queuedBytes_ += size;
    job->changed.notify_one();
}

void UnpackPool::Close(const JobHandle& job, bool cut) {
    std::lock_guard lock(mutex_);
    job->closed = true;
    job->cut = cut;
    job->changed.notify_one();
}

void UnpackPool::Abandon(const JobHandle& job) {
    std::lock_guard lock(mutex_);
    job->abandoned = true;
    job->changed.notify_one();
    // Frees a Deliver that is blocked on this job; it then returns without queuing its piece.
    roomOrDone_.notify_all();
}

void UnpackPool::AbandonOpen() {
    std::lock_guard lock(mutex_);
    for (auto& job : unfinished_)
        if (!job->closed) {
            job->abandoned = true;
            job->changed.notify_one();
        }
    roomOrDone_.notify_all();
}

std::vector<UnpackPool::Report> UnpackPool::TakeReports() {
    std::lock_guard lock(mutex_);
    return std::exchange(reports_, {});
}

void UnpackPool::WaitClosed() {
    std::unique_lock lock(mutex_);
    roomOrDone_.wait(lock, [&] {
        // Finish takes a job off unfinished_ under the same lock that stores its report, so when
        // this wait ends those reports are ready for TakeReports.
        return std::none_of(unfinished_.begin(), unfinished_.end(),
                            [](const JobHandle& job) { return job->closed || job->abandoned; });
    });
}

void UnpackPool::Work() {
    ObjectPipeline pipeline;  // one per worker, reused for each object
    for (;;) {
        JobHandle job;
        {
            std::unique_lock lock(mutex_);
            workAvailable_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            // Asks for an empty queue, not for stopping_: jobs that no worker had taken at
            // shutdown are still drained and reported.
            if (waiting_.empty()) return;
            job = std::move(waiting_.front());
            waiting_.pop_front();
        }
        try {
            Run(*job, pipeline);
        } catch (const std::exception& error) {
            pipeline.Abandon();
            Report report;
            report.outcome = Outcome::Internal;
            report.message = error.what();
            Finish(*job, std::move(report));
        }
    }
}

void UnpackPool::Run(Job& job, ObjectPipeline& pipeline) {
    Report report;
    {
        std::lock_guard lock(mutex_);
        // Looked at before Open, so that a job given up while it waited makes no staged file.
        if (job.abandoned) report.outcome = Outcome::Abandoned;
    }
    if (report.outcome == Outcome::Abandoned) return Finish(job, std::move(report));
    if (const int error = pipeline.Open(root_, job.target); error != 0) {
        report.outcome = Outcome::OpenFailed;
        report.error = error;
        return Finish(job, std::move(report));
    }
    auto fail = [&](Outcome outcome) {
        pipeline.Abandon();  // the staged file goes, and with it the space it took
        report.outcome = outcome;
        Finish(job, std::move(report));
    };
    bool ended = false;  // the object's stream has ended
    for (;;) {
        std::string piece;
        {
            std::unique_lock lock(mutex_);
            job.changed.wait(lock, [&] { return job.abandoned || job.closed || !job.pieces.empty(); });
            // Comes before the look at the pieces: bytes still queued for an abandoned job are not
            // unpacked, even if it was closed.
            if (job.abandoned) {
                // fail ends in Finish, which locks mutex_ itself; still holding it here would
                // deadlock.
                lock.unlock();
                return fail(Outcome::Abandoned);
            }
            if (job.pieces.empty()) break;  // closed, and every byte is in
            piece = std::move(job.pieces.front());
            job.pieces.pop_front();
        }
        // Bytes of the object behind the end of its stream: its size lies.
        if (ended) {
            Release(piece.size());
            return fail(Outcome::Damaged);
        }
        const ObjectPipeline::Result r = pipeline.Feed(piece.data(), piece.size());
        // Only now, so that the piece being unpacked still counts against the bound.
        Release(piece.size());
        report.bzStatus = r.bzStatus;
        report.zstdError = r.zstdError;
        report.error = r.error;
        report.produced = r.produced;
        report.written = r.written;
        switch (r.step) {
            case ObjectPipeline::Step::NeedMore:
                continue;
            case ObjectPipeline::Step::Ended:
                // If the stream ends at byte 990 of a 1000-byte piece, 10 bytes are left over and
                // the object is damaged. If it ends at byte 1000, the loop goes on to wait for
                // Close, or for a further piece that proves the damage.
                if (r.consumed < piece.size()) return fail(Outcome::Damaged);
                ended = true;
                continue;
            case ObjectPipeline::Step::NotObject:
            case ObjectPipeline::Step::Corrupt: return fail(Outcome::Corrupt);
            case ObjectPipeline::Step::TooLarge: return fail(Outcome::TooLarge);
            case ObjectPipeline::Step::NoSpace: return fail(Outcome::NoSpace);
            case ObjectPipeline::Step::WriteFailed: return fail(Outcome::WriteFailed);
        }
    }
    // The object's bytes ran out before its stream ended: its size lies,
    // unless the reply was cut short.
    if (!ended) return fail(job.cut ? Outcome::Abandoned : Outcome::Damaged);
    int error = 0;
    switch (pipeline.Finish(error)) {
        case ObjectPipeline::Verdict::Verified: report.outcome = Outcome::Verified; break;
        case ObjectPipeline::Verdict::Mismatch: report.outcome = Outcome::Mismatch; break;
        case ObjectPipeline::Verdict::NotCommitted:
            report.outcome = Outcome::NotCommitted;
            report.error = error;
            break;
    }
    Finish(job, std::move(report));
}

void UnpackPool::Release(std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        queuedBytes_ -= bytes;
    }
    // Wakes all, because Deliver and WaitClosed share this condition and a single wake-up could
    // reach the one that cannot go on.
    roomOrDone_.notify_all();
}

// Reports are stored in the order the jobs end, not the order they began. Pieces still queued are
// taken off the byte count, which makes room for other objects. The job outlives its removal from
// unfinished_ because Work holds its own handle to it.
void UnpackPool::Finish(Job& job, Report report) {
    {
        std::lock_guard lock(mutex_);
        report.tag = job.tag;
        report.target = job.target;
        for (const std::string& piece : job.pieces) queuedBytes_ -= piece.size();
        job.pieces.clear();
        job.finished = true;
        reports_.push_back(std::move(report));
        std::erase_if(unfinished_, [&](const JobHandle& j) { return j.get() == &job; });
    }
    roomOrDone_.notify_all();
}

}  // namespace vorn
