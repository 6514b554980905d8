#include "frontends/windowed/run_windowed.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "frontends/windowed/come_forward.h"
#include "frontends/windowed/main_window.h"
#include "window/window_failures.h"
#include "platform/folder_claim.h"
#include "platform/process.h"
#include "settings/settings.h"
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

// Notes a window's first paint on screen from its showing on: the first
// paint after its window was exposed (the toolkit paints an exposed window
// itself, as it serves the display's events).
class FirstPaintWatch : public QObject {
public:
    // `window` has just been shown.
    explicit FirstPaintWatch(QWidget& window) : window_(window), handle_(window.windowHandle()) {
        if (!handle_) return;
        exposed_ = handle_->isExposed();
        handle_->installEventFilter(this);
        window_.installEventFilter(this);
    }
    ~FirstPaintWatch() override {
        window_.removeEventFilter(this);
        if (handle_) handle_->removeEventFilter(this);
    }
    FirstPaintWatch(const FirstPaintWatch&) = delete;
    FirstPaintWatch& operator=(const FirstPaintWatch&) = delete;

    // Serves the window thread's events until the window has painted on
    // screen, for `longest` at most: where the display does not answer, the
    // window is painted when the event loop runs, as any other.
    void Wait(std::chrono::milliseconds longest) {
        if (!handle_ || painted_) return;
        if (exposed_) {
            window_.repaint();
            return;
        }
        QEventLoop loop;
        loop_ = &loop;
        QTimer::singleShot(longest, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        loop_ = nullptr;
        if (!painted_ && handle_->isExposed()) window_.repaint();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == handle_ && event->type() == QEvent::Expose && handle_->isExposed()) exposed_ = true;
        if (watched == &window_ && event->type() == QEvent::Paint && exposed_ && !painted_) {
            painted_ = true;
            if (loop_) QTimer::singleShot(0, loop_, &QEventLoop::quit);  // once this paint has reached the screen
        }
        return false;
    }

private:
    QWidget& window_;
    QWindow* handle_;
    QEventLoop* loop_ = nullptr;
    bool exposed_ = false, painted_ = false;
};

// Serves the window thread's events (a window just shown paints meanwhile)
// until `ready` holds; the threads that make it hold wake the window thread
// when they are done (WakeWindowThread).
template <typename Ready>
void ServeEventsUntil(Ready ready) {
    while (!ready()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace

int RunWindowed(int argc, char** argv) {
    // The skin is two windows placed over each other by the program, which
    // Wayland does not let a client do: use X11 (XWayland) where it exists.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // The skin's pack is checked and its picture decoded while Qt starts.
    std::future<FormLayout> formLayout;
    std::unique_ptr<PreparedSkin> preparedSkin = StartPreparingSkin(&formLayout);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // The window's class and the taskbar progress name the same desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("vorn-launcher"));
    std::atomic<bool> fontsDone{false};  // outlives the fonts' thread, which the future below joins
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
    // The game folder is the launcher's own, whatever folder it was started from.
    Guarded([] { EnterGameFolder(); });
    int status = kWindowedBuildCannotRun;
    if (!ClaimGameFolder()) {
        // Another launcher runs in this folder: it comes forward, and this one changes nothing.
        platform::AskClaimHolderForward();
        Show(AlreadyRunningMessage());
        status = kWindowedAlreadyRunning;
    } else {
        std::unique_ptr<SkinForm> backdrop, foreground;
        Guarded([&] {
            backdrop = std::make_unique<SkinForm>(
                nullptr, FormOptions{.controls = false, .preparedSkin = preparedSkin.get()});
        });
        if (backdrop) {
            MainForm = backdrop.get();
            Guarded([&] { backdrop->FormCreate(); });
            centre(*backdrop);
            backdrop->show();
            // The form's fonts register on a thread of their own once the
            // backdrop is shown: registering holds the font database, which
            // showing a window needs as well.
            fontsRegistered = StartRegisteringFonts([&fontsDone] {
                fontsDone = true;
                WakeWindowThread();
            });
        }
        std::optional<FirstPaintWatch> backdropPainted;
        if (backdrop) {
            backdropPainted.emplace(*backdrop);
            // The form is built, created and shown as soon as its fonts and
            // pictures are ready; until then the window thread serves the
            // display, so that the backdrop paints as soon as it is exposed.
            ServeEventsUntil([&] {
                return fontsDone && preparedSkin->PicturesReady() &&
                       formLayout.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            });
            Guarded([&] {
                foreground = std::make_unique<SkinForm>(
                    backdrop.get(), FormOptions{.fontsRegistered = &fontsRegistered,
                                                .formLayout = &formLayout,
                                                .passAfterFirstPaint = true});
            });
        }
        if (foreground) {
            MainFormFG = foreground.get();
            Guarded([&] { foreground->FormCreate(); });
            foreground->move(backdrop->pos());
            foreground->show();
        }
        if (backdrop) {
            backdropPainted->Wait(std::chrono::milliseconds(500));
            backdropPainted.reset();
        }
        if (foreground) {
            const ComeForwardListener comeForward([&] { BringForward(*backdrop, *foreground); });
            status = app.exec();
        }
        foreground.reset();
        backdrop.reset();
    }
    platform::SetProcess(nullptr);
    platform::SetDialogs(nullptr);
    platform::SetWindowThread(nullptr);
    return status;
}

}  // namespace vorn
