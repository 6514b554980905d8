// The window tests run under one QApplication on the offscreen platform; the
// web view renders in software.
#include <QApplication>
#include <gtest/gtest.h>
#include <unistd.h>

#include "frontends/windowed/news_loader.h"

namespace {
void DefaultEnv(const char* name, const char* value) {
    if (qEnvironmentVariableIsEmpty(name)) qputenv(name, value);
}
}  // namespace

int main(int argc, char** argv) {
    DefaultEnv("QT_QPA_PLATFORM", "offscreen");
    DefaultEnv("QT_QUICK_BACKEND", "software");
    DefaultEnv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    if (::getuid() == 0) DefaultEnv("QTWEBENGINE_DISABLE_SANDBOX", "1");  // Chromium refuses its sandbox as root
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The web engine's view is linked in, not loaded from a launcher's resources.
    vorn::SetNewsViews([](QWidget* parent, vorn::NewsViewHooks hooks) {
        return std::unique_ptr<vorn::NewsView>(vorn::CreateWebNewsView(parent, &hooks));
    });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
