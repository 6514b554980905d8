#include "frontends/windowed/run_windowed.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <curl/curl.h>

#include <future>
#include <memory>

#include "frontends/windowed/main_window.h"
#include "frontends/windowed/window_failures.h"
#include "platform/process.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/window_thread.h"
#include "platform/window_thread.h"

namespace vorn {

namespace {

// Ends the application through its event loop (a self-update asks for this).
class QtProcess : public platform::Process {
public:
    void RequestQuit() override {
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    }
};

// Ends a wait once its widget has painted on screen: the first paint after
// its window was exposed (the toolkit paints an exposed window itself).
class FirstPaintWait : public QObject {
public:
    FirstPaintWait(QEventLoop& loop, QWindow& window) : loop_(loop), window_(window) {}
    bool Painted() const { return painted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Expose && window_.isExposed()) exposed_ = true;
        if (watched != &window_ && event->type() == QEvent::Paint && exposed_ && !painted_) {
            painted_ = true;
            QTimer::singleShot(0, &loop_, &QEventLoop::quit);  // once this paint has reached the screen
        }
        return false;
    }

private:
    QEventLoop& loop_;
    QWindow& window_;
    bool exposed_ = false, painted_ = false;
};

// Paints a window that has just been shown as soon as the display has mapped
// it, instead of when the event loop first runs (after everything else is
// built). Waits for the mapping only a moment: where nothing answers, the
// window is painted when the loop runs, as any other.
void PaintOnceShown(QWidget& window) {
    QWindow* handle = window.windowHandle();
    if (!handle) return;
    if (handle->isExposed()) {
        window.repaint();
        return;
    }
    QEventLoop loop;
    FirstPaintWait wait(loop, *handle);
    handle->installEventFilter(&wait);
    window.installEventFilter(&wait);
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    window.removeEventFilter(&wait);
    handle->removeEventFilter(&wait);
    if (!wait.Painted() && handle->isExposed()) window.repaint();
}

}  // namespace

int RunWindowed(int argc, char** argv) {
    // The skin is two windows placed over each other by the program, which
    // Wayland does not let a client do: use X11 (XWayland) where it exists.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // The skin's pack is checked and its picture decoded while Qt starts.
    std::future<FormPictures> formPictures;
    std::unique_ptr<PreparedSkin> preparedSkin = StartPreparingSkin(&formPictures);
    QApplication app(argc, argv);


    app.setQuitOnLastWindowClosed(false);
    // The window's class and the taskbar progress name the same desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("vorn-launcher"));
    std::future<void> fontsRegistered;

    platform::QtWindowThread windowThread(&app);
    platform::QtDialogs dialogs(&app);
    QtProcess process;
    platform::SetWindowThread(&windowThread);
    platform::SetDialogs(&dialogs);
    platform::SetProcess(&process);

    auto centre = [](QWidget& window) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect area = QRect(QPoint(), window.size());
            area.moveCenter(screen->availableGeometry().center());
            window.move(area.topLeft());
        }
    };

    // Building a window from the resources can fail as well: Guarded ends
    // the launcher then; any other error it has shown leaves no window to
    // run with.
    int status = kWindowedBuildCannotRun;
    std::future<void> curlLoaded;
    {
        std::unique_ptr<SkinForm> backdrop, foreground;
        Guarded([&] {
            backdrop = std::make_unique<SkinForm>(
                nullptr, FormOptions{.controls = false, .preparedSkin = preparedSkin.get()});
        });
        if (backdrop) {
            MainForm = backdrop.get();
            // The form's controls are built while the skin is still being
            // prepared: building them needs neither the skin nor the
            // settings.
            Guarded([&] {
                foreground = std::make_unique<SkinForm>(
                    backdrop.get(), FormOptions{.fontsRegistered = &fontsRegistered,
                                                .formPictures = &formPictures,
                                                .passAfterFirstPaint = true});
            });
            // The form's fonts are registered while the backdrop shows (not
            // before: registering holds the font database, which building the
            // form's labels needs as well).
            fontsRegistered = StartRegisteringFonts();
            Guarded([&] { backdrop->FormCreate(); });
            centre(*backdrop);
            backdrop->show();
        }
        if (foreground) {
            // The form is created and shown while the display maps the
            // backdrop; the backdrop paints first, at once when it shows.
            MainFormFG = foreground.get();
            Guarded([&] { foreground->FormCreate(); });
            foreground->move(backdrop->pos());
            foreground->show();
        }
        if (backdrop) {
            PaintOnceShown(*backdrop);
            // The launcher loads libcurl at its first use; a thread of its own
            // loads it now, beside the form, instead of the window thread
            // when the pass starts.
            curlLoaded = std::async(std::launch::async, [] { (void)curl_easy_strerror(CURLE_OK); });
        }
        if (foreground) status = app.exec();
        foreground.reset();
        backdrop.reset();
    }
    platform::SetProcess(nullptr);
    platform::SetDialogs(nullptr);
    platform::SetWindowThread(nullptr);
    return status;
}

}  // namespace vorn
