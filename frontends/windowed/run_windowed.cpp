#include "frontends/windowed/run_windowed.h"

#include <QApplication>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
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

}  // namespace

int RunWindowed(int argc, char** argv) {
    // The skin is two windows placed over each other by the program, which
    // Wayland does not let a client do: use X11 (XWayland) where it exists.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // the web view needs it before the app
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // The window's class and the taskbar progress name the same desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("vorn-launcher"));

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
    {
        std::unique_ptr<SkinForm> backdrop, foreground;
        Guarded([&] { backdrop = std::make_unique<SkinForm>(); });
        if (backdrop) {
            MainForm = backdrop.get();
            Guarded([&] { backdrop->FormCreate(); });
            centre(*backdrop);
            backdrop->show();
            Guarded([&] { foreground = std::make_unique<SkinForm>(backdrop.get()); });
        }
        if (foreground) {
            MainFormFG = foreground.get();
            Guarded([&] { foreground->FormCreate(); });
            foreground->move(backdrop->pos());
            foreground->show();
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
