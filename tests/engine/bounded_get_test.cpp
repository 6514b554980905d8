// One bounded GET: what a hostile or broken server answers cannot stretch it.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/fetch/bounded_get.h"
#include "tests/support/http_server.h"

namespace vorn::test {
namespace {

// The transfers ask for HTTP/2 over TLS (ApplyConnectionOptions), so that the
// GETs of a pass share one connection where the server offers it: the
// library of every build must be able to speak it.
TEST(TransferLibrary, SpeaksHttp2) {
    // Asks the library in use at run time; the headers tell only what the test was compiled
    // against.
    const curl_version_info_data* library = curl_version_info(CURLVERSION_NOW);
    EXPECT_TRUE(library->features & CURL_VERSION_HTTP2) << library->version;
}

BoundedGetLimits SmallLimits() {
    BoundedGetLimits limits;
    // The "exact" and "large" bodies below, 1000 and 1001 bytes, sit on either side of this bound.
    limits.maxBytes = 1000;
    limits.timeoutSeconds = 10;
    return limits;
}

TEST(BoundedGet, AnswersWithinTheBoundsAndRefusesTheRest) {
    HttpServer server;
    server.Put("page.html", "<p>news</p>");
    server.Put("exact", std::string(1000, 'x'));
    server.Put("large", std::string(1001, 'x'));
    HttpServer::Reply chunked;  // no length declared: the bound holds while the bytes come
    chunked.body = std::string(5000, 'y');
    chunked.sendContentLength = false;
    server.Script("unannounced", chunked, -1);
    server.Script("gone", HttpServer::Reply::Html(404, "<p>no</p>"), -1);
    HttpServer::Reply moved = HttpServer::Reply::Html(302, "");
    moved.headers = {{"Location", "/page.html"}};
    server.Script("old", moved, -1);
    // Redirects to itself, so only a limit on the redirects followed can end it before the
    // timeout.
    HttpServer::Reply loop = HttpServer::Reply::Html(302, "");
    loop.headers = {{"Location", "/loop"}};
    server.Script("loop", loop, -1);
    // A redirect that leaves HTTP must not be followed: the result keeps the 302 and no body, and
    // the same kind of URL asked for directly fails too.
    HttpServer::Reply toFile = HttpServer::Reply::Html(302, "");
    toFile.headers = {{"Location", "file:///etc/passwd"}};
    server.Script("to-file", toFile, -1);
    ClosedPort closed;

    // A status of 0 or an empty finalPath means that the loop below does not check that field. The
    // 11 bytes are the length of the news page, which "old" reaches through its redirect.
    const struct {
        std::string url;
        bool ok;
        long status;
        std::size_t bytes;
        std::string finalPath;
    } cases[] = {
        {server.BaseUrl() + "page.html", true, 200, 11, "page.html"},
        {server.BaseUrl() + "exact", true, 200, 1000, "exact"},
        {server.BaseUrl() + "large", false, 0, 0, ""},
        {server.BaseUrl() + "unannounced", false, 200, 0, ""},
        {server.BaseUrl() + "gone", false, 404, 0, ""},
        {server.BaseUrl() + "old", true, 200, 11, "page.html"},
        {server.BaseUrl() + "loop", false, 302, 0, ""},
        {server.BaseUrl() + "to-file", false, 302, 0, ""},
        {"file:///etc/passwd", false, 0, 0, ""},
        {closed.BaseUrl() + "page.html", false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const BoundedGetResult result = BoundedGet(c.url, SmallLimits(), ConnectionSettings{});
        EXPECT_EQ(result.ok, c.ok) << result.error;
        if (c.status) {
            EXPECT_EQ(result.status, c.status);
        }
        // A failed GET hands out no partial body, not even for "unannounced", which breaks the
        // bound only after bytes have come.
        EXPECT_EQ(result.body.size(), c.bytes);
        // An error text is present exactly when the GET failed.
        EXPECT_EQ(result.ok, result.error.empty());
        if (!c.finalPath.empty()) {
            EXPECT_EQ(result.finalUrl, server.BaseUrl() + c.finalPath);
        }
    }
}

TEST(BoundedGet, AsksPastEveryCache) {
    HttpServer server;
    server.Put("page.html", "<p>news</p>");
    ASSERT_TRUE(BoundedGet(server.BaseUrl() + "page.html", SmallLimits(), ConnectionSettings{}).ok);
    const auto requests = server.Requests();
    // ASSERT rather than EXPECT, since the next line indexes the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.at("cache-control"), "no-cache");
}

// Another thread ends a transfer that the server holds up, soon after it asks.
TEST(BoundedGet, CancelEndsAStalledTransferSoon) {
    HttpServer server;
    server.Script("slow", HttpServer::Reply::Pieces(1, std::chrono::milliseconds(500)), -1);
    server.Put("slow", std::string(100, 'z'));
    // Atomic, because one thread sets it while the transfer reads it on another.
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const BoundedGetResult result = BoundedGet(server.BaseUrl() + "slow", SmallLimits(), ConnectionSettings{}, &cancel);
    // Taken before the join, so that only the transfer is measured. The join itself must come
    // before the thread object goes out of scope, or the program terminates.
    const auto took = std::chrono::steady_clock::now() - start;
    canceller.join();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "cancelled");
    // Far below the 10 seconds of SmallLimits(), so the timeout cannot pass for the cancellation;
    // the flag is set after 300 ms, which leaves about 2.2 seconds to notice it.
    EXPECT_LT(took, std::chrono::milliseconds(2500));
}

}  // namespace
}  // namespace vorn::test
