// The launcher without windows: the same pass, with its labels and bars
// shown as lines (and a progress bar when stderr is a terminal).
#include "frontends/headless/headless.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/entry.h"
#include "engine/pass/pass_settings.h"
#include "engine/pass/update_pass.h"
#include "settings/settings.h"
#include "settings/texts.h"
#include "platform/terminal.h"
#include "platform/terminal_text.h"

namespace vorn {
namespace {

enum ExitStatus { kCurrent = 0, kBadBuild = 1, kUsage = 2, kPassFailed = 3, kPassStopped = 4, kAlreadyRunning = 6 };

// The first language's block of the string table, or the built-in one for
// a launcher built without a table.
TextList LoadTexts() {
    TextList texts = LoadLanguageTexts(0);
    return texts.empty() ? BuiltInTexts() : texts;
}

// One line of what the terminal shows. Status texts carry manifest paths:
// no control character in them reaches the terminal.
std::string TerminalLine(const std::u16string& text) { return platform::PrintableText(ToUtf8(text)); }

// What the terminal shows. Every control call arrives serialised through
// the direct window-thread port.
class Console {
public:
    // The bar goes to stderr and the status lines to stdout, so only stderr decides whether a bar
    // is drawn; with stdout sent to a file the bar still shows.
    Console() : tty_(platform::IsTerminal(platform::Stream::Err)), width_(platform::Stream::Err) {}

    void Status(const std::u16string& text) {
        // Only a repeat of the last printed text is dropped; the same text prints again once
        // another has come between.
        if (text.empty() || text == lastStatus_) return;
        lastStatus_ = text;
        // The bar stands on the current line without a line break, so it is erased first and drawn
        // again below the new text. Flushing stdout in between keeps that order when both streams
        // show on one terminal.
        ClearBar();
        std::printf("%s\n", TerminalLine(text).c_str());
        std::fflush(stdout);
        DrawBar();
    }
    void Transfer(const std::u16string& text) { transfer_ = TerminalLine(text); DrawBar(); }
    void Speed(const std::u16string& text) { speed_ = TerminalLine(text); DrawBar(); }
    void Total(std::int64_t position, std::int64_t max) {
        position_ = position;
        max_ = max;
        DrawBar();
    }
    void Finish() { ClearBar(); }

private:
    void DrawBar() {
        // Until there is a transfer text, changes of speed or total are only stored.
        if (!tty_ || transfer_.empty()) return;
        const double fraction = max_ > 0 ? double(position_) / double(max_) : 0.0;
        // Returns to the first column and erases to the end of the line, so that a shorter line
        // leaves nothing of a longer one behind.
        std::fprintf(stderr, "\r\033[K%s", ProgressLine(fraction, transfer_, speed_, width_.Columns()).c_str());
        std::fflush(stderr);
        drawn_ = true;
    }
    void ClearBar() {
        // drawn_ is set only on a terminal, so no escape sequence gets into a redirected stderr.
        if (!drawn_) return;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        drawn_ = false;
    }

    bool tty_;
    platform::TerminalWidth width_;
    bool drawn_ = false;
    std::u16string lastStatus_;
    std::string transfer_, speed_;
    std::int64_t position_ = 0, max_ = 1;
};

class ConsoleLabel : public LabelControl {
public:
    enum class Role { Status, Transfer, Speed };
    ConsoleLabel(Console& console, Role role) : console_(console), role_(role) {}
    void SetCaption(const std::u16string& caption) override {
        caption_ = caption;
        if (role_ == Role::Status) console_.Status(caption);
        else if (role_ == Role::Transfer) console_.Transfer(visible_ ? caption : u"");
        else console_.Speed(caption);
    }
    std::u16string Caption() const override { return caption_; }
    void SetVisible(bool visible) override {
        visible_ = visible;
        if (role_ == Role::Transfer && !visible) console_.Transfer(u"");
    }
    int Tag() const override { return tag_; }
    void SetTag(int tag) override { tag_ = tag; }

private:
    Console& console_;
    Role role_;
    std::u16string caption_;
    bool visible_ = true;
    int tag_ = 1;
};

class ConsoleBar : public ProgressBarControl {
public:
    // `console` may be null: the bar then keeps its position and maximum for the pass to read
    // back, but shows nothing.
    explicit ConsoleBar(Console* console) : console_(console) {}
    void SetPosition(std::int64_t p) override { position_ = p; Show(); }
    void SetMax(std::int64_t m) override { max_ = m; Show(); }
    std::int64_t Position() const override { return position_; }
    std::int64_t Max() const override { return max_; }

private:
    void Show() {
        if (console_) console_->Total(position_, max_);
    }
    Console* console_;
    std::int64_t position_ = 0, max_ = 100;
};

class NoButton : public ButtonControl {
public:
    void SetEnabled(bool) override {}
};

// What a pass's outcome means in a terminal: the exit status tells a failed
// fetch too (the windowed launcher ends with 0 there, as its Close button does).
int ExitStatusOf(PassOutcome outcome) {
    switch (outcome) {
        case PassOutcome::FilesCurrent:
        // A pass that ends in order to update the launcher itself counts as success.
        case PassOutcome::SelfUpdating: return kCurrent;
        case PassOutcome::Stopped: return kPassStopped;
        default: return kPassFailed;
    }
}

// Settings or an update address that the launcher cannot run with
// (FailureReach::Build): told, and the status says so.
int BuildCannotRun(const Failure& failure) {
    ShowMessages(failure);
    return kBadBuild;
}

}  // namespace

std::string ProgressLine(double fraction, const std::string& transfer, const std::string& speed, int columns) {
    constexpr int kFullBar = 30, kNarrowestBar = 10;
    std::string tail = transfer;
    if (!speed.empty()) tail += "  " + speed;
    int bar = kFullBar;
    if (columns > 0) {
        const int room = columns - 1;  // a character in the last column would wrap the line
        // Two brackets and one bar character are the least that can be shown.
        if (room < 3) return {};
        // The 3 stands for the two brackets and the space before the texts. With texts 32 columns
        // wide, 80 columns leave 79 - 3 - 32 = 44, cut to the full bar of 30. With 40 columns only
        // 4 are left, so the bar is raised to 10 and the texts are cut to 39 - 10 - 3 = 26. In a
        // very narrow terminal room - 2 replaces the lower limit of 10, so that bar and brackets
        // fit.
        bar = std::clamp(room - 3 - platform::DisplayColumns(tail), std::min(kNarrowestBar, room - 2), kFullBar);
        tail = platform::FitColumns(tail, room - bar - 3);
    }
    // A position past the maximum cannot overfill the bar. The cast rounds down: 0.99 of 30 gives
    // 29.
    const int filled = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * bar);
    std::string line = "[" + std::string(static_cast<std::size_t>(filled), '#');
    // The opening bracket is already in the line, hence the extra one: with 12 of 30 filled, it
    // grows from 13 characters to 31.
    line.resize(static_cast<std::size_t>(bar) + 1, '-');
    line += "]";
    if (!tail.empty()) line += " " + tail;
    return line;
}

int RunHeadless(const std::vector<std::string>& args) {
    bool fullCheck = false;
    std::optional<std::int64_t> rate;
    for (std::size_t i = 0; i < args.size(); ++i) {
        try {
            if (auto given = TakeRateLimitOption(args, i)) {
                // When the option is given more than once, the last rate counts.
                rate = given;
                continue;
            }
        } catch (const EngineError& e) {
            std::fprintf(stderr, "vorn-launcher: %s\n", e.what());
            return kUsage;
        }
        if (args[i] == "--full-check") fullCheck = true;
        else if (args[i] != "--headless") {
            std::fprintf(stderr, "usage: vorn-launcher [--headless [--full-check] [--limit-rate RATE]]\n");
            return kUsage;
        }
    }
    // Set only once the whole command line has been accepted, so a usage error leaves the limit
    // alone.
    if (rate) SetCommandLineRateLimit(rate);
    try {
        EnterGameFolder();
        // The claim comes before the settings are loaded, so a second launcher in the same folder
        // leaves without reading them.
        if (!ClaimGameFolder()) {
            Show(AlreadyRunningMessage());
            return kAlreadyRunning;
        }
        LoadSettings();
    } catch (const Failure& failure) {
        return BuildCannotRun(failure);
    }

    // The console, the controls and the texts are declared before the pass, which is given
    // pointers to them; locals are destroyed in reverse order, so they outlive it.
    Console console;
    ConsoleLabel status(console, ConsoleLabel::Role::Status);
    ConsoleLabel transfer(console, ConsoleLabel::Role::Transfer);
    ConsoleLabel speed(console, ConsoleLabel::Role::Speed);
    // Only the total bar reaches the console, as there is one line to draw on.
    ConsoleBar fileBar(nullptr), totalBar(&console);
    NoButton start, check;
    const TextList texts = LoadTexts();
    TaskbarProgress* taskbar = nullptr;

    const PassControls controls{.statusLabel = &status,
                                .transferLabel = &transfer,
                                .speedLabel = &speed,
                                .fileBar = &fileBar,
                                .totalBar = &totalBar,
                                .startButton = &start,
                                .checkButton = &check};
    const DownloadSettings settings = BuildPassSettings(CurrentSettings, controls, &texts, fullCheck);

    std::unique_ptr<UpdatePass> pass;
    try {
        pass = std::make_unique<UpdatePass>(&CurrentSettings.updateStamp, &taskbar, settings);
    } catch (const Failure& failure) {
        return BuildCannotRun(failure);
    }
    pass->Start();
    pass->WaitFor();
    // Takes the bar away after the pass has ended, so that whatever the terminal shows next starts
    // on an empty line.
    console.Finish();
    return ExitStatusOf(pass->Outcome());
}

}  // namespace vorn
