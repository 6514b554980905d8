/*
 * Runs a real nginx as a child process over a given folder and reads back what it logged. The
 * constructor lays out the prefix, makes certificates when TLS is on, patches the example config,
 * then spawns nginx and polls its port, so a constructed object already accepts connections. From
 * then on the access log is the way back: the log format written into the config and the regex in
 * Requests() describe the same line and have to change together. pid_ is the child until it has
 * been reaped and -1 after that, and Stop() relies on this.
 */
#include "tests/support/static_nginx.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vorn::test {
namespace fs = std::filesystem;
namespace {

const std::string kNginx = "/usr/sbin/nginx";

// A file that cannot be opened gives an empty string, not an error, so the log readers work before
// nginx has written anything.
std::string Slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Changes the first occurrence only. A missing text throws, because nginx would otherwise run with
// the example's own root, port or certificates.
void Replace(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("the static example config no longer holds: " + from);
    text.replace(at, from.size(), to);
}

// Starts `argv` with stdin from /dev/null and stdout and stderr into `output`.
pid_t Spawn(std::vector<std::string> argv, const fs::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The actions run in the order added, so stderr joins the output file only after stdout has
    // been opened on it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> pointers;
    // The pointers refer into the by-value copy of argv, which outlives the spawn call; the list
    // has to end with a null pointer.
    for (auto& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Runs a program to its end; throws with its output when it fails.
void Run(const std::vector<std::string>& argv, const fs::path& output) {
    const pid_t pid = Spawn(argv, output);
    int status = 0;
    // The pid is tested first, since waitpid(-1) would wait for any child of the test. Death by a
    // signal counts as failure too.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " " + argv[1] + " failed:\n" + Slurp(output));
}

// A loopback port that was free a moment ago (nginx binds it next).
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 in the zeroed address lets the kernel choose; getsockname then tells which port it
    // took.
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    if (fd >= 0) ::close(fd);
    if (!ok) throw std::runtime_error("no free loopback port");
    return ntohs(addr.sin_port);
}

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

// Reaps `pid` when it has ended; a pid already reaped counts as ended too.
bool Exited(pid_t pid) {
    // With WNOHANG the result is 0 while the child still runs. After a true result the caller must
    // drop the pid, as the system may give the number to another process.
    const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
    return r == pid || r < 0;
}

}  // namespace

// Works in three steps that build on each other: a self-signed authority, a server key with its
// signing request, and the certificate the authority issues for that request.
TestAuthority MakeTestAuthority(const fs::path& dir) {
    fs::create_directories(dir);
    const std::string d = dir.string();
    const fs::path log = dir / "openssl.out";
    TestAuthority authority{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
    Run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-keyout", d + "/ca.key", "-out", authority.caFile.string(), "-days", "2", "-subj",
         "/CN=VORN test authority"},
        log);
    // -nodes leaves the key unencrypted: nginx must load it without a passphrase, and stdin is
    // /dev/null here.
    Run({"/usr/bin/openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-keyout", authority.key.string(), "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1"},
        log);
    // Clients match an IP address against subjectAltName, not the common name, so the address has
    // to be given as an extension.
    Write(dir / "server.ext", "subjectAltName = IP:127.0.0.1\nbasicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\n");
    Run({"/usr/bin/openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", authority.caFile.string(), "-CAkey",
         d + "/ca.key", "-CAcreateserial", "-days", "2", "-extfile", d + "/server.ext", "-out",
         authority.certificate.string()},
        log);
    return authority;
}

bool StaticNginx::Installed() { return ::access(kNginx.c_str(), X_OK) == 0; }

StaticNginx::StaticNginx(const fs::path& site, const fs::path& work, Options options)
    : prefix_(work), tls_(options.tls) {
    if (!Installed()) throw std::runtime_error("nginx is not installed (scripts/packages.txt lists it)");
    for (const char* folder : {"conf", "logs", "temp"}) fs::create_directories(prefix_ / folder);
    if (tls_) authority_ = MakeTestAuthority(prefix_ / "tls");

    std::string server = Slurp(fs::path(VORN_SOURCE_DIR) / "server/nginx-static.example.conf");
    port_ = FreePort();
    const std::string listen = "127.0.0.1:" + std::to_string(port_);
    // The path is made absolute because nginx resolves a relative root against its prefix, not the
    // test's working directory.
    Replace(server, "root /srv/vorn/updates;", "root " + fs::absolute(site).string() + ";");
    if (tls_) {
        Replace(server, "listen 443 ssl http2;", "listen " + listen + " ssl http2;");
        Replace(server, "/etc/ssl/certs/updates.example.org.pem", authority_.certificate.string());
        Replace(server, "/etc/ssl/private/updates.example.org.key", authority_.key.string());
    } else {
        Replace(server, "listen 443 ssl http2;", "listen " + listen + ";");
        // Removes ssl_certificate and ssl_certificate_key lines alike, as both begin with the
        // matched text, each with its preceding newline and indentation.
        server = std::regex_replace(server, std::regex("\\n\\s*ssl_certificate[^\\n]*"), "");
    }
    const std::string p = prefix_.string();
    // The example's server block is wrapped in a full config whose paths all stay under the
    // prefix. "daemon off" keeps nginx in the foreground, so the spawned pid remains the master
    // process to watch and signal. Started as root, nginx would hand its worker to an unprivileged
    // account that may not be able to read the test's folders, hence "user root".
    Write(prefix_ / "conf" / "nginx.conf",
          std::string(::geteuid() == 0 ? "user root;\n" : "") + "worker_processes 1;\ndaemon off;\npid " + p +
              "/nginx.pid;\nerror_log " + p + "/logs/error.log;\nevents { worker_connections 256; }\n"
              "http {\n  log_format vorn '$request_method $request_uri $server_protocol $status $body_bytes_sent "
              "\"$http_range\"';\n  access_log " + p + "/logs/access.log vorn;\n  client_body_temp_path " + p +
              "/temp/body;\n  proxy_temp_path " + p + "/temp/proxy;\n  fastcgi_temp_path " + p +
              "/temp/fastcgi;\n  uwsgi_temp_path " + p + "/temp/uwsgi;\n  scgi_temp_path " + p + "/temp/scgi;\n" +
              server + "\n}\n");
    pid_ = Spawn({kNginx, "-p", p + "/", "-c", p + "/conf/nginx.conf", "-e", p + "/logs/error.log"},
                 prefix_ / "logs" / "nginx.out");
    if (pid_ < 0) throw std::runtime_error("cannot start nginx");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Accepts(port_)) {
        if (Exited(pid_)) pid_ = -1;  // reaped: its id is no longer ours to signal
        if (pid_ < 0 || std::chrono::steady_clock::now() > deadline) {
            // The destructor does not run when the constructor throws, so a child that is still
            // alive has to be stopped here.
            Stop();
            throw std::runtime_error("nginx did not start:\n" + Logs());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

StaticNginx::~StaticNginx() { Stop(); }

// Can be called repeatedly. The guard also keeps kill() from getting 0 or -1, which address whole
// groups of processes.
void StaticNginx::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);  // nginx's fast stop
    // 200 rounds of 50 ms give nginx about 10 s to end before it is killed.
    for (int i = 0; i < 200; ++i) {
        if (Exited(pid_)) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string StaticNginx::Address() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/";
}

std::vector<StaticNginx::Request> StaticNginx::Requests() const {
    std::vector<Request> requests;
    std::istringstream log(Slurp(prefix_ / "logs" / "access.log"));
    // For example, `GET /a.bz2 HTTP/2.0 206 100 "bytes=50-"` gives status 206, 100 bytes and range
    // "bytes=50-". Lines of another shape, such as one only half written, are skipped.
    const std::regex line("^([A-Z]+) (\\S+) (\\S+) ([0-9]+) ([0-9]+) \"([^\"]*)\"$");
    for (std::string text; std::getline(log, text);) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) continue;
        // nginx logs an absent header as "-", which becomes an empty range.
        requests.push_back({m[1], m[2], m[3], std::stoi(m[4]), std::stoll(m[5]), m[6] == "-" ? "" : m[6].str()});
    }
    return requests;
}

// Rereads the whole log each round. At the deadline it returns what there is, so the result can be
// shorter than asked for, and it can also be longer.
std::vector<StaticNginx::Request> StaticNginx::Requests(std::size_t atLeast) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<Request> requests = Requests();
    while (requests.size() < atLeast && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        requests = Requests();
    }
    return requests;
}

std::string StaticNginx::Logs() const {
    std::string all;
    for (const char* name : {"error.log", "nginx.out"})
        all += std::string("--- ") + name + "\n" + Slurp(prefix_ / "logs" / name);
    return all;
}

// Asks the libcurl in use at run time, not the headers compiled against.
bool CurlSpeaksHttp2() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && (info->features & CURL_VERSION_HTTP2);
}

}  // namespace vorn::test
