/*
 * Sends message boxes to the object installed with SetDialogs, or to a shared console fallback on
 * stderr when none is installed. The installed pointer is not owned: its object must outlive its
 * use, and installing null brings the console back.
 */
#include "platform/dialogs.h"

#include <atomic>
#include <cstdio>

#include "platform/terminal_text.h"

namespace platform {
namespace {
std::atomic<Dialogs*> installed{nullptr};
}

Dialogs& dialogs() {
    static ConsoleDialogs console;
    Dialogs* d = installed.load();
    return d ? *d : console;
}

void SetDialogs(Dialogs* d) { installed.store(d); }

void ConsoleDialogs::MessageBox(const std::string& text, const std::string& caption, Icon) {
    static std::mutex m;
    std::lock_guard lock(m);
    // Captions and texts carry paths and server replies: print them harmless.
    std::fprintf(stderr, "%s: %s\n", PrintableText(caption).c_str(), PrintableText(text, LineFeeds::Keep).c_str());
    std::fflush(stderr);
}

void RecordingDialogs::MessageBox(const std::string& text, const std::string& caption, Icon icon) {
    std::lock_guard lock(mutex_);
    boxes_.push_back({text, caption, icon});
}

std::vector<RecordingDialogs::Box> RecordingDialogs::Boxes() const {
    std::lock_guard lock(mutex_);
    // The copy is made under the lock, so the caller can walk it while other threads add boxes.
    return boxes_;
}

void RecordingDialogs::Clear() {
    std::lock_guard lock(mutex_);
    boxes_.clear();
}

}  // namespace platform
