#pragma once
// Runs one job per index on a few threads; the first failure stops the
// remaining jobs and is thrown again on the calling thread.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vorn::publish {

template <typename Job>
void RunInParallel(std::size_t count, unsigned threadCount, Job&& job) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;
    std::mutex errorMutex;
    const auto worker = [&] {
        for (std::size_t i; !failed && (i = next++) < count;) {
            try {
                job(i);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!firstError) firstError = std::current_exception();
                failed = true;
            }
        }
    };
    threadCount = std::max(1u, std::min<unsigned>(threadCount, static_cast<unsigned>(std::max<std::size_t>(count, 1))));
    std::vector<std::jthread> threads;
    for (unsigned t = 1; t < threadCount; ++t) threads.emplace_back(worker);
    worker();
    threads.clear();  // joins
    if (firstError) std::rethrow_exception(firstError);
}

}  // namespace vorn::publish
