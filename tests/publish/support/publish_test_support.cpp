#include "tests/publish/support/publish_test_support.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "settings/settings.h"
#include "core/entry.h"
#include "platform/resources.h"
#include "platform/bzip2.h"
#include "platform/md5.h"

extern char** environ;

namespace vorn::publish::testing {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vorn-publish-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteConfiguredLauncher(const fs::path& path, const std::string& bytes, const std::string& updateAddress) {
    WriteFile(path, bytes);
    SettingsFields fields;
    fields.updateAddress = FromUtf8(updateAddress);
    fields.skipShortcut = u"1";
    fields.spareFlag = u"0";
    std::vector<std::byte> data = EncodeSettingsFields(fields);
    ScrambleSettings(data);
    platform::ResourceArchive archive;
    archive.Put({platform::ResourceType::RcData, SettingsResourceId}, std::move(data));
    archive.WriteInto(path);
}

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    return bytes;
}

std::string Md5Hex(const std::string& bytes) { return platform::Md5Hex(bytes); }

std::string Bzip2(const std::string& bytes) {
    std::string out;
    if (platform::Bzip2CompressBuffer(bytes, out) != BZ_OK)
        throw std::runtime_error("BZ2_bzBuffToBuffCompress failed");
    return out;
}

std::string Bunzip2(const std::string& stream) {
    auto content = platform::Bzip2DecompressBuffer(stream);
    if (!content) throw std::runtime_error("not one complete bzip2 stream");
    return std::move(*content);
}

namespace {

std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const auto& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

size_t AppendToString(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

struct CurlCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

HttpReply Perform(CurlHandle handle, const std::string& url) {
    CURL* curl = handle.get();
    HttpReply reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendToString);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    if (code != CURLE_OK) throw std::runtime_error(std::string("transfer failed: ") + curl_easy_strerror(code));
    return reply;
}

}  // namespace

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        ::setenv(name_, old_->c_str(), 1);
    else
        ::unsetenv(name_);
}

CommandResult RunProgram(const std::vector<std::string>& argv) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    pid_t pid = -1;
    auto pointers = ArgvPointers(argv);
    const int spawned = ::posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    CommandResult result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, n);
    ::close(pipeFds[0]);
    if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

CommandResult RunPublish(const std::vector<std::string>& args) {
    std::vector<std::string> argv{VORN_PUBLISH_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
}

PhpServer::PhpServer(const fs::path& root, const std::vector<std::string>& phpOptions) {
    for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
        port_ = FreePort();
        std::vector<std::string> argv{"php"};
        argv.insert(argv.end(), phpOptions.begin(), phpOptions.end());
        argv.push_back("-S");
        argv.push_back("127.0.0.1:" + std::to_string(port_));
        argv.push_back("-t");
        argv.push_back(root.string());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        auto pointers = ArgvPointers(argv);
        pid_t pid = -1;
        const int spawned = ::posix_spawnp(&pid, "php", &actions, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            throw std::runtime_error(std::string("cannot start php (package php-cli): ") + std::strerror(spawned));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool ready = false;
        while (!ready && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) break;  // died: port taken meanwhile
            ready = Accepts(port_);
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (ready) {
            pid_ = pid;
        } else {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    if (pid_ < 0) throw std::runtime_error("php -S did not start");
}

PhpServer::~PhpServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string PhpServer::BaseAddress() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

int FreeLoopbackPort() { return FreePort(); }
bool LoopbackAccepts(int port) { return Accepts(port); }

HttpReply HttpGet(const std::string& url) { return Perform(CurlHandle(curl_easy_init()), url); }

HttpReply HttpPost(const std::string& url, const std::string& formBody) {
    CurlHandle curl(curl_easy_init());
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(formBody.size()));
    curl_easy_setopt(curl.get(), CURLOPT_COPYPOSTFIELDS, formBody.c_str());
    return Perform(std::move(curl), url);
}

std::string BatchBody(const std::vector<std::string>& objectNames) {
    std::string list;
    for (const auto& name : objectNames) list += (list.empty() ? "" : "*") + name;
    const std::string compressed = Bzip2(list);
    char* escaped = curl_easy_escape(nullptr, compressed.data(), static_cast<int>(compressed.size()));
    std::string body = "files=" + std::string(escaped);
    curl_free(escaped);
    return body;
}

}  // namespace vorn::publish::testing
