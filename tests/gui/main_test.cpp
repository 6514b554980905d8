// The window tests run under one QApplication on the offscreen platform.
#include <QApplication>
#include <gtest/gtest.h>

#include "frontends/windowed/news_loader.h"

namespace {
void DefaultEnv(const char* name, const char* value) {
    if (qEnvironmentVariableIsEmpty(name)) qputenv(name, value);
}
}  // namespace

int main(int argc, char** argv) {
    DefaultEnv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The news view is linked in, not loaded from a launcher's resources.
    vorn::SetNewsViews([](QWidget* parent, vorn::NewsViewHooks hooks) {
        return std::unique_ptr<vorn::NewsView>(vorn::CreateLiteNewsView(parent, &hooks));
    });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
