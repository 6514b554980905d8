#pragma once
// What the window tests share: the launcher's window resources with a small
// skin pack of known pictures, a settings resource, an update server on
// 127.0.0.1, and the ports (dialogs recorded, exits thrown, window-thread
// calls through Qt) installed for the rig's lifetime.
#include <QImage>
#include <QCoreApplication>
#include <QLabel>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontends/windowed/font_resources.h"
#include "window/game_start.h"
#include "window/links.h"
#include "frontends/windowed/main_window.h"
#include "frontends/windowed/run_windowed.h"
#include "skin/skin_shape.h"
#include "frontends/windowed/qt_image.h"
#include "window/window_failures.h"
#include "frontends/windowed/skin_widgets.h"
#include "platform/qt/window_thread.h"
#include "tests/support/fake_controls.h"
#include "tests/support/http_server.h"

namespace vorn::test {

// Known pictures of the test pack.
QColor LanguageColour(int base);  // colour of the large buttons' pictures of a language
// A PNG file of one colour.
std::string Png(QSize size, QColor colour);
inline constexpr QPoint kStartBtnHole{2, 3};  // alpha-0 pixel of StartBtn's disabled picture

// The settings resource of the rig's launcher, for `updateAddress`.
std::vector<std::byte> SettingsResource(const std::string& updateAddress, bool skipShortcut,
                                        const std::u16string& shortcutName = u"VORN");

// Sets an environment variable for the object's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Records the addresses of `scheme` that the desktop would open, while it lives.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    explicit UrlCatcher(const QString& scheme);
    ~UrlCatcher() override;
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened.append(url); }

private:
    QString scheme_;
};

// Serves Qt events until `done` holds or `timeout` passes; returns `done()`.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));

class GuiRig {
public:
    GuiRig();
    ~GuiRig();

    // A foreground window, created (first pass started), without a web view.
    std::unique_ptr<SkinForm> MakeForeground(QWidget* owner = nullptr);
    // Waits until the window's pass has ended and enabled Full check (Start only with a game).
    bool WaitForPass(SkinForm& form);

    HttpServer server;
    platform::RecordingDialogs boxes;
    FakeProcess proc;
    TempDir home;

private:
    // The launcher starts in the system's language: the tests' system speaks English.
    ScopedEnv systemLanguage_{"LC_ALL", "C.UTF-8"};
    platform::QtWindowThread windowThread_;
};

}  // namespace vorn::test
