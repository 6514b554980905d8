#pragma once
// Message boxes without an owner window.
//
// The engine and the windows report to the user through this port: the GUI
// shows a modal box on the window thread (blocking the caller), the headless
// launcher prints "caption: text" on stderr, tests record what was shown.
#include <mutex>
#include <string>
#include <vector>

namespace platform {

enum class Icon { None, Error, Warning, Information };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows a box with an OK button and waits until it is closed. Texts are UTF-8.
    virtual void MessageBox(const std::string& text, const std::string& caption, Icon icon) = 0;
    // The application's standard display of an error that stopped an operation.
    virtual void ShowError(const std::string& message) { MessageBox(message, "Error", Icon::Error); }
};

// The port in use. Defaults to ConsoleDialogs.
Dialogs& dialogs();
// Installs `d` (not owned; must outlive its use). Null restores the default.
void SetDialogs(Dialogs* d);

// "caption: text" lines on stderr, control characters replaced.
class ConsoleDialogs : public Dialogs {
public:
    void MessageBox(const std::string& text, const std::string& caption, Icon icon) override;
};

// Keeps every box; thread-safe. For tests.
class RecordingDialogs : public Dialogs {
public:
    struct Box {
        std::string text;
        std::string caption;
        Icon icon;
    };
    void MessageBox(const std::string& text, const std::string& caption, Icon icon) override;
    std::vector<Box> Boxes() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<Box> boxes_;
};

// Installs a dialogs port for the lifetime of the guard.
class ScopedDialogs {
public:
    explicit ScopedDialogs(Dialogs& d) { SetDialogs(&d); }
    ~ScopedDialogs() { SetDialogs(nullptr); }
    ScopedDialogs(const ScopedDialogs&) = delete;
    ScopedDialogs& operator=(const ScopedDialogs&) = delete;
};

}  // namespace platform
