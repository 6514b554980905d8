// The windowed launcher as a player starts it, on a virtual X display: it
// installs the game, later starts find it up to date, and Start runs the game
// and ends the launcher. No message box may appear on the way.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/publish/support/publish_test_support.h"

namespace vorn::install::test {
namespace {

using namespace vorn::publish::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kBin = VORN_BINARY_DIR;

// A program started without waiting for it; killed (by its id) if it is
// still running when the object goes.
class Child {
public:
    // `handOver`, where given, becomes the program's descriptor 3.
    Child(const std::vector<std::string>& argv, const fs::path& folder, const fs::path& output, int handOver = -1) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
            ::dup2(out, 1);
            ::dup2(out, 2);
            if (handOver >= 0) ::dup2(handOver, 3);
            std::vector<char*> pointers;
            for (const auto& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
            pointers.push_back(nullptr);
            ::execv(pointers[0], pointers.data());
            ::_exit(127);
        }
        if (pid_ < 0) throw std::runtime_error("fork failed");
    }
    // Asks it to end (an X server then removes its lock), and makes it after a while.
    ~Child() {
        if (!Running()) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 50 && Running(); ++i) std::this_thread::sleep_for(20ms);
        if (!Running()) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running() {
        if (status_) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    std::optional<int> Status() {
        Running();
        return status_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Xvfb on the first free display number from VORN_FIRST_DISPLAY (default
// 90), set as DISPLAY for the object's lifetime. The server says on a pipe
// when it accepts clients; one that cannot take the number ends instead.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const fs::path& work) {
        const char* first = std::getenv("VORN_FIRST_DISPLAY");
        for (int n = first ? std::atoi(first) : 90; !xvfb_ && n < 400; ++n) {
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
                fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
                continue;
            int ready[2];
            if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
            name_ = ":" + std::to_string(n);
            xvfb_.emplace(std::vector<std::string>{"/usr/bin/Xvfb", name_, "-displayfd", "3", "-screen", "0",
                                                   "1280x800x24", "-nolisten", "tcp"},
                          work, work / ("xvfb" + std::to_string(n) + ".log"), ready[1]);
            ::close(ready[1]);
            std::string said;
            char c = 0;
            while (::read(ready[0], &c, 1) == 1 && c != '\n') said += c;
            ::close(ready[0]);
            if (said != std::to_string(n)) xvfb_.reset();  // taken meanwhile: the next number
        }
        if (!xvfb_) throw std::runtime_error("no virtual display could be started");
        display_.emplace("DISPLAY", name_);
    }

private:
    std::string name_;
    std::optional<Child> xvfb_;
    std::optional<ScopedEnv> display_;
};

struct Window {
    std::string id;
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
};

// The mapped windows of process `pid`, with their names and places.
std::vector<Window> VisibleWindows(pid_t pid) {
    std::vector<Window> windows;
    std::istringstream ids(RunProgram({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}).output);
    for (std::string id; std::getline(ids, id);) {
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
        Window window{id, RunProgram({"xdotool", "getwindowname", id}).output};
        if (!window.name.empty() && window.name.back() == '\n') window.name.pop_back();
        const std::string shape = RunProgram({"xdotool", "getwindowgeometry", "--shell", id}).output;
        std::istringstream lines(shape);
        for (std::string line; std::getline(lines, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (key == "X") window.x = value;
            if (key == "Y") window.y = value;
            if (key == "WIDTH") window.width = value;
            if (key == "HEIGHT") window.height = value;
        }
        windows.push_back(std::move(window));
    }
    return windows;
}

class WindowedLaunch : public ::testing::Test {
protected:
    TempDir work;
    fs::path source = work.Path() / "game-source";
    fs::path site = work.Path() / "site";
    fs::path game = work.Path() / "game";
    fs::path started = work.Path() / "game-started";
    fs::path runtime = work.Path() / "runtime";

    void SetUp() override {
        WriteFile(source / "bin" / "game", "#!/bin/sh\necho started >> '" + started.string() + "'\n");
        for (int i = 0; i < 12; ++i) WriteFile(source / "data" / ("part" + std::to_string(i)), RandomBytes(5000, i));
        WriteFile(site / "news.html", "<html><body><p>News</p></body></html>");
        const auto r = RunPublish({"--critical", "bin/*", source.string(), site.string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        fs::create_directories(game);
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        fs::copy_file(kBin + "/vorn-launcher", game / "vorn-launcher");
    }

    // Runs the launcher until Start has run the game and ended it; fails at
    // once when a window other than the two skin windows appears.
    void LaunchAndStart(int round) {
        SCOPED_TRACE("launch " + std::to_string(round));
        const fs::path output = work.Path() / ("launcher" + std::to_string(round) + ".txt");
        const auto startsBefore = fs::exists(started) ? ReadFile(started).size() : 0;
        Child launcher({(game / "vorn-launcher").string()}, game, output);
        const auto deadline = Clock::now() + 90s;
        std::optional<Clock::time_point> formSeen;
        while (launcher.Running() && Clock::now() < deadline) {
            const std::vector<Window> windows = VisibleWindows(launcher.Pid());
            for (const Window& window : windows)
                ASSERT_EQ(window.name, "VORN") << "a box appeared (caption \"" << window.name << "\")\n"
                                               << ReadFile(output);
            if (windows.size() == 2 && !formSeen) formSeen = Clock::now();
            // A box comes up within moments of a pass's end (an up-to-date
            // pass ends within a second here): look for one first, then press Start
            // until the pass has enabled it.
            if (formSeen && Clock::now() - *formSeen > 1500ms) {
                const Window& form = windows.front();
                RunProgram({"xdotool", "mousemove", std::to_string(form.x + 729 + 91), std::to_string(form.y + 462 + 26),
                            "click", "1"});
            }
            std::this_thread::sleep_for(250ms);
        }
        ASSERT_FALSE(launcher.Running()) << "Start did not end the launcher\n" << ReadFile(output);
        EXPECT_EQ(launcher.Status(), 0) << ReadFile(output);
        ASSERT_TRUE(fs::exists(started)) << ReadFile(output);
        EXPECT_GT(ReadFile(started).size(), startsBefore) << "Start did not run the game";
    }
};

// The first start installs the game; each further one finds it up to date,
// the pass ending within moments of the form's showing, before or after the
// Start button's first animation step.
TEST_F(WindowedLaunch, InstallsThenStartsUpToDateWithoutABox) {
    PhpServer server(site);
    const auto configured = RunProgram({kBin + "/setwright", (game / "vorn-launcher").string(), "--update-address",
                                        server.BaseAddress(), "--news-address", server.BaseAddress() + "news.html",
                                        "--game-path", "bin/game", "--skip-shortcut", "1"});
    ASSERT_EQ(configured.exitCode, 0) << configured.output;
    VirtualDisplay display(work.Path());
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.string());
    ScopedEnv noPlatform("QT_QPA_PLATFORM", "xcb");
    for (int round = 1; round <= 4 && !HasFatalFailure(); ++round) LaunchAndStart(round);
    EXPECT_TRUE(fs::exists(game / "bin" / "data.dat"));
}

}  // namespace
}  // namespace vorn::install::test
