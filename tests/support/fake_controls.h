#pragma once
// Test doubles for the window's controls and the process port, and a pass
// wired to them.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "engine/pass/update_pass.h"
#include "platform/files.h"
#include "platform/dialogs.h"
#include "platform/process.h"

namespace vorn::test {

class FakeLabel : public LabelControl {
public:
    void SetCaption(const std::u16string& c) override { caption = c; }
    std::u16string Caption() const override { return caption; }
    void SetVisible(bool v) override { visible = v; }
    int Tag() const override { return tag; }
    void SetTag(int t) override { tag = t; }

    std::u16string caption;
    bool visible = true;
    int tag = 1;
};

class FakeBar : public ProgressBarControl {
public:
    void SetPosition(std::int64_t p) override {
        position = p;
        highest = std::max(highest, p);
    }
    void SetMax(std::int64_t m) override { max = m; }
    std::int64_t Position() const override { return position; }
    std::int64_t Max() const override { return max; }

    std::int64_t position = 0;
    std::int64_t max = 100;
    std::int64_t highest = 0;  // the furthest the bar went
};

class FakeButton : public ButtonControl {
public:
    void SetEnabled(bool e) override { enabled = e; }
    bool enabled = false;
};

class FakeTaskbar : public TaskbarProgress {
public:
    void SetProgressState(TaskbarState s) override { state = s; }
    void SetProgressValue(std::uint64_t c, std::uint64_t t) override {
        completed = c;
        total = t;
    }
    TaskbarState state = TaskbarState::NoProgress;
    std::uint64_t completed = 0, total = 0;
};

// A Process whose Exit throws ProcessExitRequest and whose executable path
// can be chosen.
class FakeProcess : public platform::Process {
public:
    std::filesystem::path ExePath() const override { return exePath.empty() ? Process::ExePath() : exePath; }
    [[noreturn]] void Exit(int code) override { throw platform::ProcessExitRequest{code}; }
    void RequestQuit() override { quitRequested = true; }
    const std::vector<std::string>& Arguments() const override { return arguments; }

    std::filesystem::path exePath;
    bool quitRequested = false;
    std::vector<std::string> arguments;
};

// Runs a phase of `pass`. A failure that would end the pass is shown as the
// pass shows it (ShowFailure: status 3 and its boxes) and gives false; an
// error that stops the pass goes on.
template <typename Phase>
bool RunPhase(UpdatePass& pass, Phase&& phase) {
    try {
        phase();
        return true;
    } catch (const Failure& failure) {
        if (failure.Reach() == FailureReach::Stop) throw;
        pass.ShowFailure(failure);
        return false;
    }
}

// The English texts of the launcher (the first block), from resources/strings.txt.
TextList EnglishTexts();

// Everything a pass needs: controls, texts, dialogs and process ports
// installed for the fixture's lifetime, and a working folder (the current
// directory is switched to it and back).
class PassRig {
public:
    PassRig();
    ~PassRig();

    // The fakes below as a pass's controls.
    PassControls Controls();
    DownloadSettings Settings(const std::string& address, bool fullCheck = false);
    std::unique_ptr<UpdatePass> MakeThread(const std::string& address, bool fullCheck = false);
    // Status label caption as UTF-8.
    std::string Status() const;

    std::filesystem::path dir;  // the game folder (current directory during the test)
    FakeLabel status, transfer, speed;
    FakeBar fileBar, totalBar;
    FakeButton start, check;
    FakeTaskbar taskbarObject;
    TaskbarProgress* taskbar = &taskbarObject;
    TextList texts = EnglishTexts();
    double stamp = 0.0;
    platform::RecordingDialogs boxes;
    FakeProcess proc;

private:
    std::filesystem::path previousDir_;
};

// A fresh temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Pins the pass's worker count (VORN_WORKERS: the check's and the unpack pool's) while it lives.
class ScopedWorkers {
public:
    explicit ScopedWorkers(const char* count) {
        if (const char* old = std::getenv("VORN_WORKERS")) previous_ = old;
        Set(count);
    }
    ~ScopedWorkers() { Set(previous_ ? previous_->c_str() : nullptr); }
    ScopedWorkers(const ScopedWorkers&) = delete;
    ScopedWorkers& operator=(const ScopedWorkers&) = delete;

private:
    static void Set(const char* value) {
#ifdef _WIN32
        ::_putenv_s("VORN_WORKERS", value ? value : "");  // empty removes it
#else
        if (value) ::setenv("VORN_WORKERS", value, 1);
        else ::unsetenv("VORN_WORKERS");
#endif
    }
    std::optional<std::string> previous_;
};

// bzip2 stream of `content` (level 9).
std::string Bz2(const std::string& content);
// MD5 as 32 hex digits.
std::string Md5Hex(const std::string& content);
// MD5 as the list's 16 bytes.
Digest DigestOf(const std::string& content);
// A patch from `base` to `content` as `zstd --patch-from` writes one: a zstd
// frame with `base` as its reference prefix, a window over both, the
// content's size in its header. With `windowLog`, a frame that asks for that
// window and names no size, whatever its content needs.
std::string PatchFrom(const std::string& base, const std::string& content, int windowLog = 0);
// `size` bytes that bzip2 cannot shrink much; each seed gives other bytes.
std::string Noise(std::size_t size, std::uint32_t seed = 0);
// A timestamp as files.xml writes it: the double's bits as 16 hex digits.
std::string TimestampHex(double timestamp);
std::string ReadFile(const std::filesystem::path& p);

// A launcher build for self-updates: a program this system runs (/bin/true
// on POSIX, which ends at once when the handover starts it; the head of this
// test program on Windows, which the system refuses to start) with `mark`
// after it, so that each mark makes another build.
std::string ProgramBuild(const std::string& mark);
// Waits (at most about 20 s) until nothing is at `p`, as after a self-update
// script that removes itself; false when something still is.
bool WaitUntilGone(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& content);

}  // namespace vorn::test
