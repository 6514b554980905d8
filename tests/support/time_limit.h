#pragma once
// Runs a piece of a test that may hang on a fault (a read that never ends)
// without letting it hang the suite.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace vorn::test {

// Runs `body` on a thread of its own and waits up to `limit` for it. A body
// that is still running then can be neither joined nor left behind, so the
// test program ends at once, naming `what`.
template <class Body>
void RunWithin(std::chrono::seconds limit, const char* what, Body body) {
    std::packaged_task<void()> task(std::move(body));
    auto done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "FATAL: %s did not end within %lld s\n", what, static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    runner.join();
    done.get();  // an exception of the body goes on here
}

}  // namespace vorn::test
