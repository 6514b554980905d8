#pragma once
// Helpers for the publisher and server tests: temporary folders, running
// programs, bzip2 and MD5 of bytes, a real `php -S` server, HTTP requests.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorn::publish::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

void WriteFile(const fs::path& path, const std::string& bytes);  // creates folders
std::string ReadFile(const fs::path& path);
std::string RandomBytes(std::size_t size, unsigned seed);

// Writes `bytes` as a launcher file carrying a settings resource with this
// update address (as setwright would configure it).
void WriteConfiguredLauncher(const fs::path& path, const std::string& bytes,
                             const std::string& updateAddress = "http://127.0.0.1:1/");

std::string Md5Hex(const std::string& bytes);
std::string Bzip2(const std::string& bytes);
std::string Bunzip2(const std::string& stream);  // throws on a damaged stream

// Sets an environment variable for the lifetime of the object; the programs
// the test starts inherit it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

struct CommandResult {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};
// Runs a program directly (no shell) and waits for it.
CommandResult RunProgram(const std::vector<std::string>& argv);
// Runs the built vorn-publish with these arguments.
CommandResult RunPublish(const std::vector<std::string>& args);

// `php -S 127.0.0.1:<free port> -t <root>` for the lifetime of the object;
// stopped by its process id.
class PhpServer {
public:
    explicit PhpServer(const fs::path& root, const std::vector<std::string>& phpOptions = {});
    ~PhpServer();
    PhpServer(const PhpServer&) = delete;
    PhpServer& operator=(const PhpServer&) = delete;
    std::string BaseAddress() const;  // "http://127.0.0.1:PORT/"

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on right now, and whether
// something accepts connections on one.
int FreeLoopbackPort();
bool LoopbackAccepts(int port);

struct HttpReply {
    long status = 0;
    std::string body;
};
HttpReply HttpGet(const std::string& url);
HttpReply HttpPost(const std::string& url, const std::string& formBody);

// "files=" + percent-encoding of the bzip2 stream of the names joined by "*":
// the body the launcher sends for one batch.
std::string BatchBody(const std::vector<std::string>& objectNames);

}  // namespace vorn::publish::testing
