// The form resource read once by the core: its controls in order with their
// places and pictures, read alike on any thread, and a damaged form refused.
#include <future>
#include <gtest/gtest.h>

#include "core/failure.h"
#include "tests/gui/gui_rig.h"
#include "window/form_controls.h"
#include "window/form_layout.h"

namespace vorn::test {
namespace {

TEST(FormLayout, TheFormsControlsWithTheirPlacesAndPictures) {
    GuiRig rig;
    // The launch policy forces a thread of its own, so the two loads can overlap. With the default
    // policy the second load might run only inside get(), on the test's own thread.
    std::future<FormLayout> elsewhere = std::async(std::launch::async, [] { return LoadFormLayout("TMAINFORM"); });
    const FormLayout form = LoadFormLayout("TMAINFORM");
    EXPECT_EQ(form.caption, "VORN");
    EXPECT_EQ(form.client, (Size{980, 600}));
    // An ASSERT, because front() and back() below are undefined on an empty list.
    ASSERT_EQ(form.controls.size(), 20u);
    EXPECT_EQ(form.controls.front().name, "background");
    EXPECT_EQ(form.controls.back().kind, ControlKind::Panel);
    const ControlLayout* start = form.Find("StartBtn");
    ASSERT_NE(start, nullptr);
    // Rect is left, top, width, height: the button's width and height of 182 by 52 are also the
    // size of the Start pictures in the rig's pack.
    EXPECT_EQ(start->bounds, (Rect{729, 462, 182, 52}));
    EXPECT_EQ(start->framesCount, 45u);
    EXPECT_EQ(start->interval, 30u);
    EXPECT_FALSE(start->enabled);
    const ControlLayout* status = form.Find("lblStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->font.family, "Cambria");
    EXPECT_EQ(status->font.pixelHeight, 15);
    EXPECT_EQ(status->tag, 1);
    EXPECT_EQ(form.Find("secondlangBtn")->tag, 100);
    EXPECT_EQ(form.Find("CloseBtn")->Picture("up").Dimensions(), (Size{14, 14}));
    EXPECT_EQ(form.Find("total_progress")->peakOffsetX, -59);

    const FormLayout other = elsewhere.get();
    // The loop below indexes both lists with one counter, so unequal lengths have to stop the test
    // here.
    ASSERT_EQ(other.controls.size(), form.controls.size());
    for (std::size_t i = 0; i < form.controls.size(); ++i) {
        SCOPED_TRACE(form.controls[i].name);
        EXPECT_EQ(other.controls[i].bounds, form.controls[i].bounds);
        EXPECT_EQ(other.controls[i].pictures, form.controls[i].pictures);
    }

    // The core's controls follow the form: the large buttons start disabled.
    const FormControls controls(form);
    EXPECT_FALSE(controls.Button("StartBtn").Enabled());
    EXPECT_EQ(controls.Bar("total_progress").Bounds(), (Rect{236, 477, 478, 22}));
    EXPECT_FALSE(controls.Label("fileProgress").Visible());
    // The name exists, but as a label. Asking for it as a button throws Failure instead of handing
    // back a control of the wrong kind.
    EXPECT_THROW(controls.Button("lblStatus"), Failure);
}

TEST(FormLayout, AFormThatIsNoJsonObjectCannotBeBuilt) {
    // In order: no text at all, valid JSON whose top level is an array, an object cut off in the
    // middle, and plain words.
    for (const char* text : {"", "[1, 2]", "{\"controls\": [", "not json"}) {
        try {
            ParseFormLayout(std::string_view(text));
            // Reached only when the parse threw nothing; the handler below then has nothing to
            // check.
            ADD_FAILURE() << text;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.Reach(), FailureReach::Build) << text;
        }
    }
    // Unknown or missing members are what an empty form has.
    const FormLayout empty = ParseFormLayout(std::string_view(R"({"controls": [{"name": "x", "left": "no"}]})"));
    // The one control still comes through: "left" holds text where a number belongs and the other
    // sides are absent, so its bounds stay all zero, and with no kind given it counts as an Image.
    ASSERT_EQ(empty.controls.size(), 1u);
    EXPECT_EQ(empty.controls[0].bounds, (Rect{}));
    EXPECT_EQ(empty.controls[0].kind, ControlKind::Image);
}

}  // namespace
}  // namespace vorn::test
