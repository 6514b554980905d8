// HTTP under Wine through the same curl the engine uses: the in-process test
// server (the engine's tests of the update pass rely on its answers and
// faults), and Schannel's use of a CA bundle.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/bzip2.h"

#include "tests/support/http_server.h"

namespace {

using vorn::test::HttpServer;

size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

struct Fetched {
    CURLcode code;
    long status;
    std::string body;
    std::string error;  // curl's detailed message
};

// With a CA bundle: only the TLS handshake (the test's server speaks no real HTTP).
Fetched Fetch(const std::string& url, const std::string& post = {}, const std::string& caBundle = {}) {
    Fetched result{CURLE_OK, 0, {}, {}};
    char error[CURL_ERROR_SIZE] = "";
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    if (!post.empty()) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post.c_str());
    if (!caBundle.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caBundle.c_str());
        curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    }
    result.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_cleanup(curl);
    result.error = error;
    return result;
}

TEST(TestServer, ServesObjectsBatchesAndScriptedFaultsOverWinsock) {
    HttpServer server;
    server.Put("data/a.txt", "alpha");
    server.Put("data/b.txt", "beta");
    server.Script("data/a.txt", HttpServer::Reply::DropAfter(2));
    server.Script("data/b.txt", HttpServer::Reply::Pieces(1, std::chrono::milliseconds(5)));

    const auto dropped = Fetch(server.BaseUrl() + "data/a.txt");
    EXPECT_EQ(dropped.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(dropped.body, "al");
    const auto pieces = Fetch(server.BaseUrl() + "data/b.txt");
    EXPECT_EQ(pieces.code, CURLE_OK);
    EXPECT_EQ(pieces.body, "beta");
    EXPECT_EQ(Fetch(server.BaseUrl() + "data/a.txt").body, "alpha");
    EXPECT_EQ(Fetch(server.BaseUrl() + "nothing").status, 404);

    std::string list;
    ASSERT_EQ(platform::Bzip2CompressBuffer("data\\a.txt*data\\b.txt", list), BZ_OK);
    char* field = curl_easy_escape(nullptr, list.data(), static_cast<int>(list.size()));
    const auto batch = Fetch(server.BaseUrl() + "download.php", std::string("files=") + field);
    curl_free(field);
    EXPECT_EQ(batch.body, "alphabeta");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 5u);  // the destructor then wakes the listener and returns
    EXPECT_EQ(requests.back().batch, (std::vector<std::string>{"data\\a.txt", "data\\b.txt"}));
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    std::getline(in, text);
    return text;
}

// The engine hands curl the bundle of CURL_CA_BUNDLE or SSL_CERT_FILE. Under
// Wine, Schannel checks a certificate only against such a bundle; without
// one it takes any (real Windows checks against the system's store). With a
// bundle, curl matches the server's name itself, against the certificate's
// DNS names only: a server reached by its IP address is refused.
TEST(Schannel, TrustsThePemBundleItIsGivenAndNoOtherAuthority) {
    const char* fixture = std::getenv("VORN_TLS_FIXTURE");
    if (!fixture) GTEST_SKIP() << "no TLS server prepared (VORN_TLS_FIXTURE, see tls_server.sh)";
    const std::string dir = fixture;
    const std::string port = ReadText(dir + "/port");
    ASSERT_FALSE(port.empty());
    const std::string url = "https://localhost:" + port + "/";

    const auto trusted = Fetch(url, {}, dir + "/ca.pem");
    EXPECT_EQ(trusted.code, CURLE_OK) << trusted.error;
    const auto other = Fetch(url, {}, dir + "/other.pem");
    EXPECT_EQ(other.code, CURLE_PEER_FAILED_VERIFICATION) << other.error;
    EXPECT_NE(Fetch(url, {}, dir + "/missing.pem").code, CURLE_OK);
    const auto byAddress = Fetch("https://127.0.0.1:" + port + "/", {}, dir + "/ca.pem");
    EXPECT_EQ(byAddress.code, CURLE_PEER_FAILED_VERIFICATION) << byAddress.error;
}

}  // namespace
