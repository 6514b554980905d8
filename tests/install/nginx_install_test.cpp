// The production set-up for real: nginx serving the published folder with
// server/nginx-php-fpm.example.conf, php-fpm running download.php, and a
// launcher with the operator's public key installing a signed game through
// it, over HTTP and over HTTPS with a private certificate authority.
//
// nginx and php-fpm run as this test's own processes on 127.0.0.1, with a
// temporary prefix, their own pid files, logs and socket; they are stopped
// by their process ids.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/publish/support/publish_test_support.h"

// Publishes a signed game into a temporary folder, serves it with real nginx and php-fpm
// processes, and runs the built launcher against them. The fixture's set-up makes the game, the
// key pair and the published site; a test then starts a server and, to install, sets up launcher
// copies with its address. That order matters, because the port is chosen only when the server
// starts. Success is judged by comparing file trees and by reading nginx's access log, which tells
// how the data travelled. Two further tests speak to the server directly, about links that lead
// outside the folder and about clients that do not read.
extern char** environ;

namespace vorn::install::test {
namespace {

using namespace vorn::publish::testing;

const std::string kBin = VORN_BINARY_DIR;
const std::string kSource = VORN_SOURCE_DIR;
// 18,874,368 bytes. The three packs of 7,340,032 random bytes add up to 22,020,096, and random
// data does not shrink when packed, so one batch with all three exceeds this.
constexpr std::int64_t kBatchLimit = 18 * 1024 * 1024;
// 9,437,184 bytes, below the 10,035,200 of video/intro.bin, which also stays about that size when
// packed.
constexpr std::int64_t kLargeObject = 9 * 1024 * 1024;

// Makes one shell word of any text. A quote inside closes the word, adds an escaped quote and
// opens it again: it's becomes 'it'\''s', and empty text becomes ''.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Maps each regular file's relative path to its content, so comparing two maps finds missing,
// extra and changed files at once. Empty folders do not show up. Entries in `skip` must match the
// whole relative path.
std::map<std::string, std::string> Tree(const fs::path& root, const std::set<std::string>& skip = {}) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string rel = fs::relative(e.path(), root).string();
        if (!skip.count(rel)) files[rel] = ReadFile(e.path());
    }
    return files;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    // Fails when the text is absent, so that a changed example cannot leave a production path in
    // the test's config unnoticed. Only the first occurrence is replaced.
    ASSERT_NE(at, std::string::npos) << "the example config no longer holds: " << from;
    text.replace(at, from.size(), to);
}

// The first program of that name in the system folders (php-fpm carries its version).
std::string FindProgram(const std::string& prefix) {
    for (const char* folder : {"/usr/sbin", "/usr/bin"}) {
        std::error_code ec;
        // With the error code, a folder that does not exist gives an empty walk instead of an
        // exception. The match is by prefix, so "php-fpm" also finds "php-fpm8.2".
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.path().filename().string().rfind(prefix, 0) == 0) return e.path().string();
    }
    return {};
}

// A program started as a child of this test and ended by its process id.
class Child {
public:
    // Takes `argv` by value because posix_spawn wants writable char pointers. They point into
    // these strings, which live until the constructor returns, well after the spawn.
    Child(std::vector<std::string> argv, const fs::path& output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // File actions run in the order they were added: descriptor 1 must already be the output
        // file when it is copied to 2.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> pointers;
        for (auto& arg : argv) pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        const int spawned = ::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // With -1, Running() reports false and Stop() does nothing.
        if (spawned != 0) pid_ = -1;
    }
    ~Child() { Stop(); }
    // A copy would signal and reap the same process a second time.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Running() {
        // waitpid gives 0 only while the child still runs. Once it has ended, this call reaps it
        // and later calls get an error, so the answer stays false.
        return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0;
    }
    // SIGTERM (a fast, clean stop for both servers), then SIGKILL after 10 s.
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        // 200 rounds of 50 ms make the 10 s.
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                // Forgets the reaped id, since the system may give that number to another process
                // and the destructor calls Stop() again.
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

struct TlsFiles {
    fs::path certificate, key;
};

// nginx with the operator's example config (root, port, socket and
// certificate filled in) in front of a php-fpm pool of its own.
class NginxPhpFpm {
public:
    // Writes both configs, starts php-fpm and then nginx, and returns only when both can be
    // reached. If it throws halfway, the destructor body does not run, but the Child members
    // already started are destroyed and so end their processes.
    NginxPhpFpm(const fs::path& site, const fs::path& prefix, std::optional<TlsFiles> tls) : prefix_(prefix) {
        for (const char* folder : {"conf", "logs", "temp"}) fs::create_directories(prefix / folder);
        // As root, php-fpm refuses to start without its explicit flag, and nginx would hand its
        // workers to another user, who may have no access to the temporary folder or the socket.
        // Hence the root settings below.
        const bool root = ::geteuid() == 0;
        const fs::path socket = prefix / "php-fpm.sock";

        const std::string fpm = FindProgram("php-fpm");
        const std::string nginx = FindProgram("nginx");
        if (fpm.empty() || nginx.empty()) throw std::runtime_error("nginx or php-fpm is not installed");

        WriteFile(prefix / "conf" / "php-fpm.conf",
                  "[global]\npid = " + (prefix / "php-fpm.pid").string() + "\nerror_log = " +
                      (prefix / "logs" / "php-fpm.log").string() + "\ndaemonize = no\n\n[vorn]\nlisten = " +
                      socket.string() + "\npm = static\npm.max_children = 2\ncatch_workers_output = yes\n" +
                      (root ? "user = root\ngroup = root\n" : ""));
        // Staying in the foreground keeps the spawned process id that of the php-fpm master, which
        // Child needs to watch and stop it; "daemon off" does the same for nginx.
        std::vector<std::string> fpmArgv{fpm, "--nodaemonize", "--fpm-config", (prefix / "conf" / "php-fpm.conf").string()};
        if (root) fpmArgv.push_back("--allow-to-run-as-root");
        fpm_.emplace(fpmArgv, prefix / "logs" / "php-fpm.out");

        // The edits below change this copy in memory; the example file itself stays as it is.
        std::string server = ReadFile(kSource + "/server/nginx-php-fpm.example.conf");
        port_ = FreeLoopbackPort();
        const std::string listen = "127.0.0.1:" + std::to_string(port_);
        Replace(server, "root /srv/vorn/updates;", "root " + site.string() + ";");
        Replace(server, "unix:/run/php/php8.2-fpm.sock", "unix:" + socket.string());
        if (tls) {
            Replace(server, "listen 443 ssl;", "listen " + listen + " ssl;");
            Replace(server, "/etc/ssl/certs/updates.example.org.pem", tls->certificate.string());
            Replace(server, "/etc/ssl/private/updates.example.org.key", tls->key.string());
        } else {
            Replace(server, "listen 443 ssl;", "listen " + listen + ";");
            // The pattern does not end at a word boundary, so it removes the ssl_certificate_key
            // line along with ssl_certificate.
            server = std::regex_replace(server, std::regex("\\n\\s*ssl_certificate[^\\n]*"), "");
        }
        // nginx looks for relative includes beside its main config file, so the parameters must
        // lie in the same folder.
        fs::copy_file("/etc/nginx/fastcgi_params", prefix / "conf" / "fastcgi_params");
        const std::string p = prefix.string();
        // Every temp path is set, because the built-in defaults may name system folders that an
        // ordinary user cannot write to.
        WriteFile(prefix / "conf" / "nginx.conf",
                  std::string(root ? "user root;\n" : "") + "worker_processes 1;\ndaemon off;\npid " + p +
                      "/nginx.pid;\nerror_log " + p + "/logs/error.log;\nevents { worker_connections 64; }\n"
                      "http {\n  access_log " + p + "/logs/access.log;\n  client_body_temp_path " + p +
                      "/temp/body;\n  fastcgi_temp_path " + p + "/temp/fastcgi;\n  proxy_temp_path " + p +
                      "/temp/proxy;\n  uwsgi_temp_path " + p + "/temp/uwsgi;\n  scgi_temp_path " + p +
                      "/temp/scgi;\n" + server + "\n}\n");
        // nginx opens an error log before it has read its config; -e keeps that early one inside
        // the prefix too.
        nginx_.emplace(std::vector<std::string>{nginx, "-p", p + "/", "-c", p + "/conf/nginx.conf", "-e",
                                                p + "/logs/error.log"},
                       prefix / "logs" / "nginx.out");

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Both are needed: if nginx accepted connections before php-fpm's socket existed, a batch
        // request would fail. The loop also gives up early when either process has ended.
        while (!(fs::exists(socket) && LoopbackAccepts(port_))) {
            if (std::chrono::steady_clock::now() > deadline || !fpm_->Running() || !nginx_->Running())
                throw std::runtime_error("nginx and php-fpm did not start:\n" + Logs());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~NginxPhpFpm() {
        // nginx stops first, so that it never serves without php-fpm behind it.
        nginx_.reset();
        fpm_.reset();
    }

    // Ends in a slash, so callers append a relative path. Another host name reaches the same
    // server under a name that its certificate may not carry.
    std::string Address(const std::string& scheme, const std::string& host = "127.0.0.1") const {
        return scheme + "://" + host + ":" + std::to_string(port_) + "/";
    }

    int Port() const { return port_; }

    // `bytes` is the length of the reply's body without its header, and `target` is the path as it
    // was sent, before any unescaping.
    struct Request {
        std::string method, target;
        int status = 0;
        std::int64_t bytes = 0;
    };
    // The requests nginx logged so far (its default "combined" format).
    std::vector<Request> Requests() const {
        std::vector<Request> requests;
        std::istringstream log(ReadFileOrEmpty(prefix_ / "logs" / "access.log"));
        // A log line with "GET /files.xml.sig HTTP/1.1" 200 64 gives GET, /files.xml.sig, 200 and
        // 64. Lines without such a request are passed over.
        const std::regex line("\"([A-Z]+) (\\S+) HTTP/[0-9.]+\" ([0-9]+) ([0-9]+)");
        for (std::string text; std::getline(log, text);) {
            std::smatch m;
            if (std::regex_search(text, m, line))
                requests.push_back({m[1], m[2], std::stoi(m[3]), std::stoll(m[4])});
        }
        return requests;
    }

    std::string Logs() const {
        std::string all;
        for (const char* name : {"error.log", "php-fpm.log", "nginx.out", "php-fpm.out"})
            all += std::string("--- ") + name + "\n" + ReadFileOrEmpty(prefix_ / "logs" / name);
        return all;
    }

private:
    // Logs() also runs when the start failed, at a time when some of the logs may not have been
    // written.
    static std::string ReadFileOrEmpty(const fs::path& file) {
        std::error_code ec;
        return fs::exists(file, ec) ? ReadFile(file) : std::string();
    }

    fs::path prefix_;
    int port_ = 0;
    // Optional, because the processes can start only after their configs are written. Members are
    // destroyed in reverse order, so here too nginx ends before php-fpm.
    std::optional<Child> fpm_, nginx_;
};

// A certificate authority made for this run, and a server certificate from
// it for 127.0.0.1 only.
TlsFiles MakeTestAuthority(const fs::path& dir, fs::path& caCertificate) {
    // Throws instead of using ASSERT, which needs a function returning void, while this helper
    // returns the file paths.
    const auto run = [](std::vector<std::string> argv) {
        const CommandResult r = RunProgram(argv);
        if (r.exitCode != 0) throw std::runtime_error(argv[1] + " failed: " + r.output);
    };
    const std::string d = dir.string();
    caCertificate = dir / "ca.pem";
    // Creates a self-signed certificate with its key. -nodes leaves the key unencrypted, so
    // openssl asks for no passphrase.
    run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
         d + "/ca.key", "-out", caCertificate.string(), "-days", "2", "-subj", "/CN=VORN test authority"});
    run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
         d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1"});
    WriteFile(dir / "server.ext",
              "subjectAltName = IP:127.0.0.1\nbasicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\n");
    run({"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", caCertificate.string(), "-CAkey", d + "/ca.key",
         "-CAcreateserial", "-days", "2", "-extfile", d + "/server.ext", "-out", d + "/server.pem"});
    return {dir / "server.pem", dir / "server.key"};
}

class NginxInstall : public ::testing::Test {
protected:
    // Declared first, because the paths below are initialised from it in declaration order.
    TempDir work;
    fs::path source = work.Path() / "game-source";
    fs::path site = work.Path() / "site";
    fs::path keys = work.Path() / "keys";

    void SetUp() override {
        WriteFile(source / "bin" / "game", "#!/bin/sh\necho VORN\n");
        WriteFile(source / "data" / "ünïcode" / "café & bar.txt", "crème brûlée\n");
        // Sizes run from 2000 bytes for clip 0 to 4489 for clip 19, and the blank in each name
        // tests quoting and URL escaping.
        for (int i = 0; i < 20; ++i)
            WriteFile(source / "sound" / ("clip " + std::to_string(i) + ".ogg"), RandomBytes(2000 + 131 * i, i));
        // Three objects of about 7 MiB come in one batch of more than 18 MiB.
        for (int i = 0; i < 3; ++i)
            WriteFile(source / "packs" / ("pack" + std::to_string(i) + ".bin"), RandomBytes(7 << 20, 100 + i));
        WriteFile(source / "video" / "intro.bin", RandomBytes(9800 * 1024, 7));  // fetched alone

        fs::create_directories(keys);
        Run({"openssl", "genpkey", "-algorithm", "ed25519", "-out", (keys / "key.pem").string()});
        Run({"openssl", "pkey", "-in", (keys / "key.pem").string(), "-pubout", "-out", (keys / "pub.pem").string()});
        const auto r = RunPublish({"--critical", "bin/*", "--signing-key", (keys / "key.pem").string(),
                                   source.string(), site.string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }

    static void Run(const std::vector<std::string>& argv) {
        // Needs at least two entries in `argv`, since the failure message names the second.
        const CommandResult r = RunProgram(argv);
        ASSERT_EQ(r.exitCode, 0) << argv[0] << " " << argv[1] << ": " << r.output;
    }

    // A fresh game folder with a launcher for `address` that holds the public key.
    fs::path NewGame(const std::string& name, const std::string& address) {
        // Each call in a test needs a new name: copy_file throws if the launcher is already there.
        // The address and key go into this copy, not into the built launcher.
        const fs::path game = work.Path() / name;
        fs::create_directories(game);
        fs::copy_file(kBin + "/vorn-launcher", game / "vorn-launcher");
        const auto r = RunProgram({kBin + "/setwright", (game / "vorn-launcher").string(), "--update-address", address,
                                   "--game-path", "bin/game", "--skip-shortcut", "1", "--public-key",
                                   (keys / "pub.pem").string()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return game;
    }

    // One headless pass in `game`, with the environment given before the program.
    CommandResult Launch(const fs::path& game, const std::string& environment = "") {
        const auto out = work.Path() / "launcher-output.txt";
        // Both certificate variables are removed first, so the machine's own settings cannot
        // decide the outcome; `environment` may then set one again. It goes into the command as it
        // stands, so callers quote its values. A pass cut off by the timeout ends with a nonzero
        // code.
        const int status =
            std::system(("cd " + Quote(game.string()) + " && env -u SSL_CERT_FILE -u CURL_CA_BUNDLE " +
                         environment + " timeout 300 ./vorn-launcher --headless > " + Quote(out.string()) + " 2>&1")
                            .c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out)};
    }

    std::map<std::string, std::string> Installed(const fs::path& game) {
        // The launcher and the two files that appear beside the game's program are not part of the
        // published source.
        return Tree(game, {"vorn-launcher", "bin/data.dat", "bin/vorn-trust.dat"});
    }

    // The whole game arrives: the large object as a static file, the rest in
    // batches through php-fpm, one of them beyond the batch limit.
    void ExpectInstalledThrough(const NginxPhpFpm& server, const fs::path& game, const CommandResult& pass) {
        ASSERT_EQ(pass.exitCode, 0) << pass.output << server.Logs();
        EXPECT_NE(pass.output.find("Download complete, You may start the game"), std::string::npos) << pass.output;
        EXPECT_EQ(Installed(game), Tree(source));
        EXPECT_TRUE(fs::exists(game / "bin" / "data.dat"));
        EXPECT_TRUE(fs::exists(game / "bin" / "vorn-trust.dat"));  // a keyed launcher keeps what it accepted

        bool signature = false, largeStatic = false, bigBatch = false;
        // The log goes back to the server's start. In the HTTPS test, a request logged during the
        // refused passes would therefore have to be a 200 as well.
        for (const auto& r : server.Requests()) {
            EXPECT_EQ(r.status, 200) << r.method << " " << r.target;
            // An Ed25519 signature is 64 bytes long, so this size means that it came raw and
            // whole.
            signature |= r.method == "GET" && r.target == "/files.xml.sig" && r.bytes == 64;
            largeStatic |= r.method == "GET" && r.target == "/video/intro.bin.zst" && r.bytes > kLargeObject;
            bigBatch |= r.method == "POST" && r.target == "/download.php" && r.bytes > kBatchLimit;
        }
        EXPECT_TRUE(signature) << "files.xml.sig was not fetched";
        EXPECT_TRUE(largeStatic) << "the large object was not fetched as a static file";
        EXPECT_TRUE(bigBatch) << "no batch beyond 18 MiB went through php-fpm";
    }
};

TEST_F(NginxInstall, SignedGameInstallsOverHttp) {
    NginxPhpFpm server(site, work.Path() / "nginx", std::nullopt);
    const fs::path game = NewGame("game", server.Address("http"));
    ExpectInstalledThrough(server, game, Launch(game));

    // The next pass finds everything current.
    const CommandResult again = Launch(game);
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("All files are up to date"), std::string::npos) << again.output;
}

TEST_F(NginxInstall, SignedGameInstallsOverHttpsWithAPrivateAuthorityOnly) {
    fs::path ca;
    const TlsFiles tls = MakeTestAuthority(work.Path(), ca);
    NginxPhpFpm server(site, work.Path() / "nginx", tls);

    // Without the authority, or under a name the certificate does not carry,
    // the list is refused and nothing is written.
    struct Refusal {
        const char* what;
        std::string address, environment;
    } refusals[] = {
        {"unknown authority", server.Address("https"), ""},
        {"wrong host name", server.Address("https", "localhost"), "SSL_CERT_FILE=" + Quote(ca.string())},
    };
    for (const auto& r : refusals) {
        // Each case gets its own folder: "unknown authority" begins with u and uses refused-ca,
        // the other uses refused-host.
        const fs::path game = NewGame(std::string("refused-") + (r.what[0] == 'u' ? "ca" : "host"), r.address);
        const CommandResult pass = Launch(game, r.environment);
        EXPECT_NE(pass.exitCode, 0) << r.what << ": " << pass.output;
        EXPECT_NE(pass.output.find("Unable to download..."), std::string::npos) << r.what << ": " << pass.output;
        // The whole tree is compared, so even a leftover stamp or partial file would fail the
        // test.
        EXPECT_EQ(Tree(game), (std::map<std::string, std::string>{
                                  {"vorn-launcher", ReadFile(game / "vorn-launcher")}}))
            << r.what;
    }

    const fs::path game = NewGame("game", server.Address("https"));
    ExpectInstalledThrough(server, game, Launch(game, "SSL_CERT_FILE=" + Quote(ca.string())));

    // CURL_CA_BUNDLE names the authority as well.
    const CommandResult again = Launch(game, "CURL_CA_BUNDLE=" + Quote(ca.string()));
    // Finding everything up to date needs the list, so this pass also proves that the certificate
    // was accepted.
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("All files are up to date"), std::string::npos) << again.output;
}

// A link below the served folder that points at a file elsewhere is never
// served, as an object or through the batch script; the served folder itself
// may be a link (switched at each publish).
TEST_F(NginxInstall, ALinkToAFileOutsideTheFolderIsNotServed) {
    WriteFile(work.Path() / "secret.bz2", "SECRET");
    fs::create_symlink(work.Path() / "secret.bz2", site / "sound" / "leak.ogg.bz2");
    // The server's root is this link, which shows that a link as the root works while one below it
    // is refused.
    fs::create_directory_symlink(site, work.Path() / "current");
    NginxPhpFpm server(work.Path() / "current", work.Path() / "nginx", std::nullopt);

    const HttpReply leak = HttpGet(server.Address("http") + "sound/leak.ogg.bz2");
    EXPECT_TRUE(leak.status == 403 || leak.status == 404) << leak.status;
    EXPECT_EQ(leak.body.find("SECRET"), std::string::npos);
    const HttpReply batch = HttpPost(server.Address("http") + "download.php", BatchBody({"sound\\leak.ogg.bz2"}));
    // The script answers for the link just as for an absent object, naming the path that was asked
    // for.
    EXPECT_EQ(batch.body, "Missing sound\\leak.ogg.bz2");

    // An ordinary object from the same folder must arrive whole; otherwise the refusals above
    // could simply mean that nothing is served.
    const HttpReply object = HttpGet(server.Address("http") + "sound/clip%200.ogg.bz2");
    EXPECT_EQ(object.status, 200);
    EXPECT_EQ(object.body, ReadFile(site / "sound" / "clip 0.ogg.bz2"));
}

// A connection that posts a batch and then reads nothing, with a receive
// buffer as small as the system allows.
class SilentReader {
public:
    SilentReader(int port, const std::string& body) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // Set before connecting, because TCP settles its window scaling during the handshake. The
        // kernel raises so small a value to its own minimum.
        const int small = 1024;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to nginx");
        const std::string request = "POST /download.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        // MSG_NOSIGNAL turns a connection closed by the server into an error here; otherwise
        // SIGPIPE would end the whole test program.
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            throw std::runtime_error("cannot send the request");
    }
    ~SilentReader() { ::close(fd_); }
    // A copy would close the same descriptor twice.
    SilentReader(const SilentReader&) = delete;
    SilentReader& operator=(const SilentReader&) = delete;

    // Whether the reply has begun to arrive and the connection is still open.
    bool ReplyWaiting() const {
        char byte;
        // MSG_PEEK leaves the byte in the queue, so asking does not make room for more data. With
        // nothing there, MSG_DONTWAIT returns an error at once instead of blocking.
        return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
    }

private:
    int fd_;
};

// More players than php-fpm has workers post a large batch and never read
// it: the workers are free again at once, and a player who reads gets his
// batch while the silent ones are still connected.
TEST_F(NginxInstall, ReadersThatNeverReadHoldNoPhpWorker) {
    NginxPhpFpm server(site, work.Path() / "nginx", std::nullopt);
    const std::string large = BatchBody({"packs\\pack0.bin.bz2", "packs\\pack1.bin.bz2", "packs\\pack2.bin.bz2"});
    std::vector<std::unique_ptr<SilentReader>> silent;
    // Held by pointer, since a SilentReader can be neither copied nor moved.
    for (int i = 0; i < 4; ++i) silent.push_back(std::make_unique<SilentReader>(server.Port(), large));  // the pool has 2
    // Gives the four requests time to reach php-fpm, so that the timed one comes after them.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const auto start = std::chrono::steady_clock::now();
    const HttpReply batch =
        HttpPost(server.Address("http") + "download.php", BatchBody({"sound\\clip 1.ogg.bz2", "bin\\game.bz2"}));
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(batch.status, 200);
    // The reply is the objects' bytes in the order requested, with nothing between them.
    EXPECT_EQ(batch.body, ReadFile(site / "sound" / "clip 1.ogg.bz2") + ReadFile(site / "bin" / "game.bz2"));
    EXPECT_LT(waited, std::chrono::seconds(10)) << server.Logs();
    // Each silent client must still have unread data, which shows that the batch above was served
    // while they were holding theirs.
    for (const auto& reader : silent) EXPECT_TRUE(reader->ReplyWaiting());
}

}  // namespace
}  // namespace vorn::install::test
