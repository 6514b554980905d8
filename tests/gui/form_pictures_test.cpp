// The form built from pictures decoded beforehand on another thread is the
// form built from its own description.
#include <future>
#include <gtest/gtest.h>

#include "frontends/windowed/form_loader.h"
#include "frontends/windowed/skin_widgets.h"
#include "tests/gui/gui_rig.h"

namespace vorn::test {
namespace {

TEST(FormPictures, PreparedPicturesBuildTheSameForm) {
    GuiRig rig;
    const QJsonObject form = LoadFormDescription("TMAINFORM");
    // The lambda holds the description by reference, so it has to outlive the decoding; get() on
    // the next line waits for that.
    std::future<FormPictures> decoded = std::async(std::launch::async, [&form] { return DecodeFormPictures(form); });
    const FormPictures prepared = decoded.get();
    EXPECT_GT(prepared.size(), 30u);

    // Two parents keep the two builds apart, so widgets of the same name never meet under one
    // window.
    QWidget own, fromPrepared;
    const auto noClicks = [](ImageButton&, const QString&) {};
    // Without the last argument the builder works from the description alone; the second call is
    // also handed the decoded pictures.
    const std::vector<QWidget*> a = BuildFormControls(own, form, noClicks);
    const std::vector<QWidget*> b = BuildFormControls(fromPrepared, form, noClicks, &prepared);
    ASSERT_EQ(a.size(), b.size());
    int buttons = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(a[i]->objectName().toStdString());
        EXPECT_EQ(a[i]->objectName(), b[i]->objectName());
        EXPECT_EQ(a[i]->geometry(), b[i]->geometry());
        // The cast gives null for other kinds of widget, which are compared by name and place
        // only.
        if (auto* button = qobject_cast<ImageButton*>(a[i])) {
            EXPECT_EQ(button->Picture(), qobject_cast<ImageButton*>(b[i])->Picture());
            ++buttons;
        }
        // A bar is compared by what it paints: grab() renders the widget and the two images must
        // match pixel for pixel.
        if (auto* bar = qobject_cast<ImageProgressBar*>(a[i]))
            EXPECT_EQ(bar->grab().toImage(), b[i]->grab().toImage());
    }
    // Guards against a loop that passes because it met hardly any buttons.
    EXPECT_GT(buttons, 5);
}

}  // namespace
}  // namespace vorn::test
