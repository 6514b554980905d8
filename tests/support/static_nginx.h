#pragma once
// A real static host for tests: nginx serving a published folder with
// server/nginx-static.example.conf (HTTP/2 over TLS, ranges, no PHP), on a
// free loopback port, with a certificate authority made for the run.
//
// nginx runs as the test's own child with a temporary prefix, its own pid
// file and logs, and is stopped by its process id.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorn::test {

// A private certificate authority and a server certificate from it for
// 127.0.0.1, made with openssl in `dir`.
struct TestAuthority {
    std::filesystem::path caFile;       // what a client trusts (SSL_CERT_FILE)
    std::filesystem::path certificate;  // the server's
    std::filesystem::path key;
};
TestAuthority MakeTestAuthority(const std::filesystem::path& dir);

class StaticNginx {
public:
    struct Options {
        // Off: plain HTTP/1.1 (curl speaks HTTP/2 only over TLS). Either way
        // the folder is served by the same example config.
        bool tls = true;
    };
    // One request as nginx logged it.
    struct Request {
        std::string method, target, protocol;  // protocol: "HTTP/2.0", "HTTP/1.1"
        int status = 0;
        std::int64_t bytes = 0;  // body bytes sent
        std::string range;       // the Range header, empty when none
    };

    // Serves `site`; nginx's prefix (config, logs, certificates) is made in
    // `work`. Throws std::runtime_error, with nginx's logs, when it does not
    // start within 20 s.
    StaticNginx(const std::filesystem::path& site, const std::filesystem::path& work, Options options);
    StaticNginx(const std::filesystem::path& site, const std::filesystem::path& work)
        : StaticNginx(site, work, Options{}) {}
    ~StaticNginx();
    StaticNginx(const StaticNginx&) = delete;
    StaticNginx& operator=(const StaticNginx&) = delete;

    // "https://127.0.0.1:PORT/" (or http://).
    std::string Address() const;
    int Port() const { return port_; }
    // The authority's certificate (empty without TLS).
    const std::filesystem::path& CaFile() const { return authority_.caFile; }
    std::vector<Request> Requests() const;
    // nginx logs a request once its reply has gone out, which the client may
    // see first: waits (at most 5 s) until `atLeast` requests are logged.
    std::vector<Request> Requests(std::size_t atLeast) const;
    std::string Logs() const;

    // Whether nginx is installed (it is in scripts/packages.txt).
    static bool Installed();

private:
    void Stop();  // by the process id; waits for it

    std::filesystem::path prefix_;
    TestAuthority authority_;
    bool tls_ = true;
    int port_ = 0;
    int pid_ = -1;
};

// Whether the curl the launcher links speaks HTTP/2 (built with nghttp2).
bool CurlSpeaksHttp2();

}  // namespace vorn::test
