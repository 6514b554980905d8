// The static host that the launcher's GETs, ranges and HTTP/2 are tested
// against: nginx with the operator's static example config, as the launcher's
// own curl sees it.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "engine/pass/update_pass.h"
#include "platform/zstd.h"
#include "tests/support/fake_controls.h"
#include "tests/support/static_nginx.h"

namespace vorn::test {
namespace {

// What one request gave. The transport result and the HTTP status are separate: a 404 still has
// code CURLE_OK, and a request that got no response leaves status at 0.
struct Got {
    CURLcode code = CURLE_OK;
    long status = 0, httpVersion = 0;
    std::string body, headers;
};

// Makes one blocking request on a fresh curl handle, so no connection or option carries over
// between calls. A non-null post turns the GET into a POST. The header list is only borrowed: the
// caller frees it, after this returns.
Got Fetch(const std::string& url, const std::string& caFile, curl_slist* requestHeaders = nullptr,
          const char* post = nullptr) {
    Got got;
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    // The unary plus turns the lambda into a plain function pointer, which the variadic
    // curl_easy_setopt needs. Returning less than s * n would make curl abort the transfer.
    const auto collect = +[](char* d, size_t s, size_t n, void* out) {
        static_cast<std::string*>(out)->append(d, s * n);
        return s * n;
    };
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, caFile.c_str());
    // Over TLS this offers HTTP/2 but accepts HTTP/1.1 if the server doesn't agree to it, so
    // success alone proves nothing about the protocol; callers have to check httpVersion.
    curl_easy_setopt(curl.get(), CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, requestHeaders);
    if (post) curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, post);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &got.body);
    // Curl calls this for each header line, status line included, with its CRLF kept. HeaderValue
    // relies on those line ends.
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &got.headers);
    got.code = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &got.status);
    curl_easy_getinfo(curl.get(), CURLINFO_HTTP_VERSION, &got.httpVersion);
    return got;
}

// Finds the first header of that name in the raw header text. The match is case-sensitive, so
// names are passed in lower case, as HTTP/2 carries them. The leading newline keeps a name from
// matching in the middle of another. A missing header and an empty one both give an empty string.
std::string HeaderValue(const std::string& headers, const std::string& name) {
    const auto at = headers.find("\n" + name + ": ");
    if (at == std::string::npos) return {};
    // Skips the newline, the name, the colon and the space: for "etag" that is 4 + 3 = 7
    // characters past the match.
    const auto start = at + name.size() + 3;
    return headers.substr(start, headers.find('\r', start) - start);
}

TEST(StaticHost, ServesOverHttp2WithRangesAndWithoutPhp) {
    ASSERT_TRUE(CurlSpeaksHttp2()) << "the launcher's curl is built without HTTP/2 (nghttp2)";
    TempDir work;
    const auto site = work.Path() / "site";
    std::filesystem::create_directories(site / "data");
    WriteFile(site / "files.xml", "<files/>");
    // Sixteen plain bytes, not real bzip2 data, so that the range below can be checked by eye:
    // offset 10 is 'a' and the last offset is 15.
    WriteFile(site / "data" / "big.dat.bz2", "0123456789abcdef");
    // The script does exist on disk, so the 404 below comes from the server's config and not from
    // a missing file.
    WriteFile(site / "download.php", "<?php echo 'ran';");
    StaticNginx nginx(site, work.Path() / "nginx");
    const std::string ca = nginx.CaFile().string();
    ASSERT_EQ(nginx.Address().rfind("https://127.0.0.1:", 0), 0u);

    const Got list = Fetch(nginx.Address() + "files.xml", ca);
    ASSERT_EQ(list.code, CURLE_OK) << nginx.Logs();
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.httpVersion, CURL_HTTP_VERSION_2_0);
    EXPECT_EQ(list.body, "<files/>");
    EXPECT_EQ(HeaderValue(list.headers, "cache-control"), "no-cache");

    const Got whole = Fetch(nginx.Address() + "data/big.dat.bz2", ca);
    const std::string etag = HeaderValue(whole.headers, "etag");
    ASSERT_FALSE(etag.empty()) << whole.headers;
    EXPECT_FALSE(HeaderValue(whole.headers, "last-modified").empty());

    // If-Range makes the range conditional: the server sends the part only while the etag still
    // matches, and otherwise the whole file with a 200. Hence the 206 below also shows that the
    // etag is stable between requests.
    curl_slist* range = curl_slist_append(nullptr, "Range: bytes=10-");
    range = curl_slist_append(range, ("If-Range: " + etag).c_str());
    const Got part = Fetch(nginx.Address() + "data/big.dat.bz2", ca, range);
    curl_slist_free_all(range);
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, "abcdef");
    EXPECT_EQ(HeaderValue(part.headers, "content-range"), "bytes 10-15/16");

    // No script runs: the batch request finds nothing, and the script's text is never sent.
    const Got batch = Fetch(nginx.Address() + "download.php", ca, nullptr, "files=x");
    EXPECT_EQ(batch.status, 404);
    EXPECT_EQ(Fetch(nginx.Address() + "download.php", ca).body.find("<?php"), std::string::npos);

    // The five fetches above, in order: list, whole object, range, POST, and the GET of the
    // script. The indexes below depend on that order, and the size is asserted first so that they
    // stay in bounds.
    const auto requests = nginx.Requests(5);
    ASSERT_EQ(requests.size(), 5u) << nginx.Logs();
    EXPECT_EQ(requests[0].protocol, "HTTP/2.0");
    EXPECT_EQ(requests[2].range, "bytes=10-");
    EXPECT_EQ(requests[2].status, 206);
    EXPECT_EQ(requests[3].method, "POST");
}

// The launcher against that host: a whole pass, the list and every object by
// GET over one HTTP/2 connection, whether the operator said there is no
// batch endpoint or the launcher finds it out from the 404. Where the list
// names zstd objects they are what comes; the same list as a launcher from
// before zstd objects reads it (without their attributes) brings the bzip2
// objects beside them.
TEST(StaticHost, APassInstallsEveryObjectByGetsOverHttp2) {
    ASSERT_TRUE(CurlSpeaksHttp2()) << "the launcher's curl is built without HTTP/2 (nghttp2)";
    TempDir work;
    const auto site = work.Path() / "site";
    // Both lists start with the same opening tag; the closing tag is added when a case writes its
    // list out.
    std::string list = "<files>\n", olderList = list;
    std::map<std::string, std::string> game;
    for (int i = 0; i < 30; ++i) game["data\\small" + std::to_string(i) + ".dat"] = Noise(3000, 60 + i);
    game["data\\large.dat"] = Noise(40000, 99);
    for (const auto& [path, content] : game) {
        // List paths use backslashes, while files on disk and URLs need forward slashes.
        std::string slashed = path;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        std::filesystem::create_directories((site / slashed).parent_path());
        const std::string object = Bz2(content);
        const std::string zstd = *platform::ZstdCompressBuffer(content, 19);
        WriteFile(site / (slashed + ".bz2"), object);
        WriteFile(site / (slashed + ".zst"), zstd);
        // The entry is left unclosed so that each list can end it its own way. Here hash covers
        // the uncompressed content but size is that of the bzip2 object, whereas zhash and zsize
        // both describe the compressed zstd object.
        const std::string entry = "  <normal path=\"" + path + "\" hash=\"" + Md5Hex(content) + "\" size=\"" +
                                  std::to_string(object.size()) + "\" timestamp=\"" + TimestampHex(1.0) + "\"";
        olderList += entry + "/>\n";
        list += entry + " zsize=\"" + std::to_string(zstd.size()) + "\" zhash=\"" + Md5Hex(zstd) + "\"/>\n";
    }
    StaticNginx nginx(site, work.Path() / "nginx");
    ::setenv("CURL_CA_BUNDLE", nginx.CaFile().c_str(), 1);

    // The lists are held by reference, so both strings must outlive this table.
    const struct {
        const char* name;
        const std::string& list;
        bool batchEndpoint;
        std::string suffix;  // of every object asked for
    } cases[] = {
        {"told by the operator", list, false, ".zst"},
        {"finds out from the 404", list, true, ".zst"},
        {"a launcher from before zstd objects", olderList, false, ".bz2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(site / "files.xml", c.list + "</files>\n");
        // Rig and pass are made anew for each case; the GET count below expects every object to be
        // fetched again.
        PassRig rig;
        DownloadSettings settings = rig.Settings(nginx.Address());
        // The uncompressed sizes, 3000 and 40000, lie on either side of these 16384 bytes.
        settings.largeObjectThreshold = 16 * 1024;
        settings.batchEndpoint = c.batchEndpoint;
        UpdatePass pass(&rig.stamp, &rig.taskbar, settings);
        // One server runs through all the cases and its request log keeps growing, so each case
        // looks only at what comes after this point.
        const std::size_t before = nginx.Requests().size();
        pass.Start();
        pass.WaitFor();
        EXPECT_EQ(pass.Outcome(), PassOutcome::FilesCurrent) << nginx.Logs();
        EXPECT_TRUE(rig.boxes.Boxes().empty());
        for (const auto& [path, content] : game) {
            std::string slashed = path;
            std::replace(slashed.begin(), slashed.end(), '\\', '/');
            EXPECT_EQ(ReadFile(rig.dir / slashed), content) << path;
        }
        // The objects, the list, and one POST if the batch endpoint is tried: 31 + 1 = 32
        // requests, or 33. Over the three cases the running totals are 32, 65 and 97.
        const auto requests = nginx.Requests(before + game.size() + 1 + (c.batchEndpoint ? 1 : 0));
        std::size_t gets = 0, posts = 0;
        for (std::size_t i = before; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].protocol, "HTTP/2.0") << requests[i].target;
            EXPECT_EQ(requests[i].status, requests[i].method == "POST" ? 404 : 200) << requests[i].target;
            (requests[i].method == "POST" ? posts : gets) += 1;
            const std::string& target = requests[i].target;
            // The list is the one GET without a compressed suffix.
            if (requests[i].method == "GET" && target != "/files.xml")
                EXPECT_TRUE(target.ends_with(c.suffix)) << target;
        }
        // An exact count, so an object fetched twice, or in the other format as well, fails here
        // even when the installed files are right.
        EXPECT_EQ(gets, game.size() + 1);  // and the list
        EXPECT_EQ(posts, c.batchEndpoint ? 1u : 0u);
    }
    ::unsetenv("CURL_CA_BUNDLE");
}

}  // namespace
}  // namespace vorn::test
