// The test server's ranges and validators: the resume tests trust them to
// behave as a real host does, and a fault here would let a wrong client pass.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/http_server.h"

namespace vorn::test {
namespace {

// Publishes small objects on the test HttpServer, fetches them with bare libcurl and checks what
// came over the wire, so the engine's own client plays no part. The requests go through one helper
// that gathers curl's result code, the status, the body and the headers of a reply. Settings stay
// on the server object from one request to the next, so the order of steps in a test matters: a
// range mode or validator choice is put back before later steps.
struct Got {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
};

// A transport failure is not asserted here but returned in code, next to whatever body had
// arrived, so a test can expect a cut or refused transfer. The status stays 0 when no response
// came.
Got Get(const std::string& url, const std::vector<std::string>& requestHeaders = {}) {
    Got got;
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    curl_slist* list = nullptr;
    // curl_slist_append copies the string and returns the head of the list. With no request
    // headers the list stays null, which curl takes as no custom headers.
    for (const auto& h : requestHeaders) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list);
    // Limits the whole transfer to 20 seconds, so a stalled server gives an error code instead of
    // a hanging test.
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &got.body);
    // The unary plus turns the lambda into a plain function pointer; curl_easy_setopt is variadic
    // and would otherwise be handed a closure object. Returning any other count than s * n makes
    // curl abort the transfer.
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* out) {
        static_cast<std::string*>(out)->append(d, s * n);
        return s * n;
    });
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &got.headers);
    // curl calls this once per header line, including the status line and the closing blank line;
    // those have no colon and are passed over.
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, +[](char* d, size_t s, size_t n, void* out) {
        const std::string line(d, s * n);
        // Splitting at the first colon keeps the colons in a date's time. For `ETag: "a"` plus CR
        // LF the colon is at 4 and the last kept character at 8, so the value starts at 6 and has
        // 8 - 4 - 1 = 3 characters.
        if (const auto colon = line.find(':'); colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            (*static_cast<std::map<std::string, std::string>*>(out))[name] =
                line.substr(colon + 2, line.find_last_not_of("\r\n") - colon - 1);
        }
        return s * n;
    });
    got.code = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &got.status);
    // curl keeps a pointer to the list rather than a copy, so it may be freed only after the
    // transfer.
    curl_slist_free_all(list);
    return got;
}

TEST(TestServerRanges, AnswerRangesOnlyWhileTheValidatorStillMatches) {
    HttpServer server;
    server.Put("big.bz2", "0123456789");
    const std::string url = server.BaseUrl() + "big.bz2";
    Got whole = Get(url);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.headers["accept-ranges"], "bytes");
    const std::string etag = whole.headers["etag"], date = whole.headers["last-modified"];
    EXPECT_EQ(etag, server.ETagOf("big.bz2"));
    EXPECT_EQ(date, server.LastModifiedOf("big.bz2"));
    // The quotes belong to the tag, so it can be put behind "If-Range: " below as it stands.
    ASSERT_EQ(etag.front(), '"');

    // The object has 10 bytes, numbered 0 to 9. So "3-" yields 7 bytes, "9-20" is clipped to the
    // last byte, and "10-" starts past the end and gets 416. Rows with status 200 expect an empty
    // contentRange, because looking up a missing header in the map yields an empty string.
    const struct {
        std::vector<std::string> headers;
        long status;
        std::string body, contentRange;
    } cases[] = {
        {{"Range: bytes=3-"}, 206, "3456789", "bytes 3-9/10"},
        {{"Range: bytes=3-", "If-Range: " + etag}, 206, "3456789", "bytes 3-9/10"},
        {{"Range: bytes=3-", "If-Range: " + date}, 206, "3456789", "bytes 3-9/10"},
        {{"Range: bytes=2-4"}, 206, "234", "bytes 2-4/10"},
        {{"Range: bytes=9-20"}, 206, "9", "bytes 9-9/10"},
        {{"Range: bytes=3-", "If-Range: \"other\""}, 200, "0123456789", ""},
        {{"Range: bytes=10-"}, 416, "", "bytes */10"},
        {{"Range: bytes=1-2,4-5"}, 200, "0123456789", ""},  // several ranges: whole, as HTTP allows
    };
    for (const auto& c : cases) {
        Got got = Get(url, c.headers);
        EXPECT_EQ(got.status, c.status) << c.headers.back();
        EXPECT_EQ(got.body, c.body) << c.headers.back();
        EXPECT_EQ(got.headers["content-range"], c.contentRange) << c.headers.back();
    }

    // Republished: the old validators no longer guard a range.
    server.Put("big.bz2", "abcdefghij");
    EXPECT_NE(server.ETagOf("big.bz2"), etag);
    // The new content has the same length, so only the validators can reveal the change. The old
    // date must fail too, even though HTTP dates count whole seconds and both Put calls may fall
    // within one.
    for (const std::string& old : {etag, date}) {
        Got got = Get(url, {"Range: bytes=3-", "If-Range: " + old});
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(got.body, "abcdefghij");
    }

    // A cut range: the client sees the first bytes of the part, then the end.
    server.Script("big.bz2", HttpServer::Reply::DropAfter(2));
    // The range offers the 7 bytes "defghij" and the connection ends after 2, which curl reports
    // as a partial file.
    Got cut = Get(url, {"Range: bytes=3-"});
    EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(cut.body, "de");
}

TEST(TestServerFaults, RangesIgnoredValidatorsMissingObjectsChangingAndAServerDown) {
    HttpServer server;
    server.Put("a.bz2", "0123456789");
    const std::string url = server.BaseUrl() + "a.bz2";

    server.IgnoreRanges();
    // A server without range support answers 200 with the whole object, so a resuming client has
    // to start again from byte 0 rather than append.
    Got ignored = Get(url, {"Range: bytes=3-"});
    EXPECT_EQ(ignored.status, 200);
    EXPECT_EQ(ignored.body, "0123456789");
    EXPECT_EQ(ignored.headers.count("accept-ranges"), 0u);
    server.IgnoreRanges(false);

    for (auto [validators, etag, date] : {std::tuple{HttpServer::Validators::ETagOnly, true, false},
                                          std::tuple{HttpServer::Validators::LastModifiedOnly, false, true},
                                          std::tuple{HttpServer::Validators::None, false, false}}) {
        server.SendValidators(validators);
        Got got = Get(url);
        // count tells an absent header from an empty one, which operator[] would not.
        EXPECT_EQ(got.headers.count("etag"), etag ? 1u : 0u);
        EXPECT_EQ(got.headers.count("last-modified"), date ? 1u : 0u);
    }
    server.SendValidators(HttpServer::Validators::ETagAndLastModified);

    server.PutVersions("v.bz2", {"one", "two", "three"});
    std::vector<std::string> etags;
    // Four requests meet three versions: each of the first three gets the next one, and the fourth
    // gets "three" again under the same tag.
    for (const char* expected : {"one", "two", "three", "three"}) {
        Got got = Get(server.BaseUrl() + "v.bz2");
        EXPECT_EQ(got.body, expected);
        etags.push_back(got.headers["etag"]);
    }
    EXPECT_NE(etags[0], etags[1]);
    EXPECT_NE(etags[1], etags[2]);
    EXPECT_EQ(etags[2], etags[3]);  // the last version stays

    ClosedPort down;
    EXPECT_EQ(Get(down.BaseUrl() + "files.xml").code, CURLE_COULDNT_CONNECT);
}

}  // namespace
}  // namespace vorn::test
