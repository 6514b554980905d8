#pragma once
// What the news tests of every front end share: the hostile pages of
// tests/news/pages served at their names, and the process's peak memory.
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fake_controls.h"
#include "tests/support/http_server.h"

namespace vorn::test {

// Every file of tests/news/pages under `sourceDir`, served at its name.
inline void ServeNewsFixtures(HttpServer& server, const std::filesystem::path& sourceDir) {
    for (const auto& entry : std::filesystem::directory_iterator(sourceDir / "tests/news/pages")) {
        HttpServer::Reply reply;
        reply.body = ReadFile(entry.path());
        reply.contentType = entry.path().extension() == ".css" ? "text/css" : "text/html; charset=utf-8";
        server.Script(entry.path().filename().string(), reply, -1);
    }
}

// How far the process's resident memory rose above where it stood when this
// was made (Linux's high-water mark, reset here; 0 elsewhere).
class ResidentPeak {
public:
    ResidentPeak() {
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = Field("VmRSS:");
    }
    long long RiseMiB() const { return (Field("VmHWM:") - start_) / 1024; }

private:
    static long long Field(const std::string& name) {  // in KiB
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(name, 0) == 0) return std::stoll(line.substr(name.size()));
        return 0;
    }
    long long start_ = 0;
};

}  // namespace vorn::test
