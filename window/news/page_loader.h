#pragma once
// A news page fetched on a thread of its own, its result handed back on the
// view's thread. Stopping (a new load, the view going) never waits for a
// layout that the discovery of a crafted page has under way: the thread is
// then left to finish alone, needing nothing of the view's.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "window/news/page_fetch.h"

namespace vorn {

class NewsPageLoader {
public:
    // Runs a call on the view's thread later; a front end drops the calls
    // that come after its view has gone.
    using Post = std::function<void(std::function<void()>)>;
    using Done = std::function<void(std::shared_ptr<const FetchedPage>)>;

    NewsPageLoader(Post post, std::shared_ptr<const NewsDecoders> decoders, PageFetchLimits limits = {});
    ~NewsPageLoader();
    NewsPageLoader(const NewsPageLoader&) = delete;
    NewsPageLoader& operator=(const NewsPageLoader&) = delete;

    // Fetches `address` through `fetch` (each transfer starts only while the
    // load is wanted); `done` gets the page on the view's thread, unless
    // another load or Stop came first.
    void Load(const std::string& address, DocumentFetch fetch, Done done);
    void Stop();

private:
    struct Task;
    void Finished(std::uint64_t generation, std::shared_ptr<const FetchedPage> page);

    Post post_;
    std::shared_ptr<const NewsDecoders> decoders_;
    PageFetchLimits limits_;
    std::thread fetcher_;
    std::shared_ptr<Task> task_;  // shared with the fetching thread
    std::uint64_t generation_ = 0;
    Done done_;
};

}  // namespace vorn
