#include "window/news/page_loader.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace vorn {

// What the loader and its fetching thread share. The thread tells the
// loader of its page only while the loader wants it; once stopped, it
// starts no transfer any more.
struct NewsPageLoader::Task {
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool wanted = true;  // false once the loader has stopped the fetch
    bool inTransfer = false;
    bool done = false;
};

namespace {

// How long a loader that stops its fetch waits for a page's discovery
// layout, which cannot be interrupted (a crafted page's style rules can
// take seconds); then the thread is left to finish alone.
constexpr std::chrono::milliseconds kLayoutStopWait{200};

}  // namespace

NewsPageLoader::NewsPageLoader(Post post, std::shared_ptr<const NewsDecoders> decoders, PageFetchLimits limits)
    : post_(std::move(post)), decoders_(std::move(decoders)), limits_(limits) {}

NewsPageLoader::~NewsPageLoader() { Stop(); }

void NewsPageLoader::Stop() {
    if (!task_) return;
    bool done = false;
    {
        std::unique_lock lock(task_->mutex);
        task_->cancel = true;
        task_->wanted = false;
        // A transfer notices within a moment (libcurl asks for it many times a second).
        task_->changed.wait(lock, [this] { return task_->done || !task_->inTransfer; });
        task_->changed.wait_for(lock, kLayoutStopWait, [this] { return task_->done; });
        done = task_->done;
    }
    if (fetcher_.joinable()) {
        if (done)
            fetcher_.join();
        else
            fetcher_.detach();
    }
    task_.reset();
    done_ = nullptr;
}

void NewsPageLoader::Load(const std::string& address, DocumentFetch fetch, Done done) {
    Stop();
    const std::uint64_t generation = ++generation_;
    done_ = std::move(done);
    task_ = std::make_shared<Task>();
    // Each transfer starts only while the fetch is wanted, and the loader
    // knows while one runs.
    if (fetch)
        fetch = [task = task_, fetch = std::move(fetch)](const std::string& url, const BoundedGetLimits& limits,
                                                         const std::atomic<bool>* cancel) {
            {
                std::lock_guard lock(task->mutex);
                if (task->cancel) return BoundedGetResult{.error = "cancelled"};
                task->inTransfer = true;
            }
            struct TransferEnd {
                Task& task;
                ~TransferEnd() {
                    {
                        std::lock_guard lock(task.mutex);
                        task.inTransfer = false;
                    }
                    task.changed.notify_all();
                }
            } end{*task};
            return fetch(url, limits, cancel);
        };
    fetcher_ = std::thread([this, generation, address, fetch = std::move(fetch), decoders = decoders_,
                            limits = limits_, post = post_, task = task_] {
        auto page = std::make_shared<const FetchedPage>(FetchPage(address, fetch, *decoders, task->cancel, limits));
        {
            std::lock_guard lock(task->mutex);
            // `this` is used only on the view's thread, and only while the
            // load is wanted: Stop, which comes first, waits for this lock.
            if (task->wanted && !task->cancel) post([this, generation, page] { Finished(generation, page); });
            task->done = true;
        }
        task->changed.notify_all();
    });
}

void NewsPageLoader::Finished(std::uint64_t generation, std::shared_ptr<const FetchedPage> page) {
    if (generation != generation_ || !task_) return;  // a later load replaced it, or it was stopped
    if (fetcher_.joinable()) fetcher_.join();         // it has finished: it posted this
    task_.reset();
    Done done = std::move(done_);
    done_ = nullptr;
    if (done) done(std::move(page));
}

}  // namespace vorn
