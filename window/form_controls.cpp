/*
 * Turns a parsed form layout into live control cores and finds them again by name. The
 * FormControls constructor walks the layout once, puts each button, bar and label into its own
 * container and records a pointer to it in controls_. The lookups search that list, so they see
 * controls of every kind in the form's order. Labels and entries point into the layout instead of
 * copying it.
 */
#include "window/form_controls.h"

#include "core/entry.h"
#include "window/window_failures.h"

namespace vorn {
namespace {

void SetUpButton(SkinButton& button, const ControlLayout& layout) {
    button.SetBounds(layout.bounds);
    button.SetAutoSize(true);
    // The frame count first: the picture setters cut their strips by it.
    if (layout.framesCount) button.SetFramesCount(*layout.framesCount);
    if (layout.interval) button.SetInterval(*layout.interval);
    // Picture() gives an empty image for a kind the form lacks, so both references are valid even
    // without pictures.
    const Image& up = layout.Picture("up");
    const Image& dis = layout.Picture("dis");
    if (!layout.pictures.empty()) {
        button.SetUpPict(up);
        button.SetOverPict(layout.Picture("over"));
        button.SetDownPict(layout.Picture("down"));
        button.SetDisPict(dis);
    }
    // The disabled picture is chosen only when the control is disabled and has one; a disabled
    // button without "dis" shows "up".
    const Image& shown = layout.enabled || dis.Empty() ? up : dis;
    if (!shown.Empty()) button.ShowPicture(shown);
    if (!layout.enabled) button.SetEnabled(false);
}

void SetUpBar(SkinProgressBar& bar, const ControlLayout& layout) {
    bar.SetBounds(layout.bounds);
    // Without a background picture the setter is not called, so the bar keeps what it had.
    if (const Image& background = layout.Picture("background"); !background.Empty()) bar.SetBackground(background);
    bar.SetBar(layout.Picture("bar"));
    bar.SetPeak(layout.Picture("peak"));
    bar.SetPeakX(layout.peakOffsetX);
    bar.SetMax(layout.max);
}

}  // namespace

SkinLabel::SkinLabel(const ControlLayout& layout)
    : layout_(&layout), caption_(FromUtf8(layout.caption)), visible_(layout.visible), tag_(layout.tag) {}

void SkinLabel::Changed() {
    // A label may change before a presenter is set; the new value is stored and nobody is told.
    if (presenter_) presenter_->LabelChanged();
}

void SkinLabel::SetCaption(std::u16string caption) {
    // An equal caption returns early, so the presenter hears only of real changes.
    if (caption == caption_) return;
    caption_ = std::move(caption);
    Changed();
}

void SkinLabel::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    Changed();
}

void SkinLabel::SetFontFace(std::u16string face) {
    if (face == face_) return;
    face_ = std::move(face);
    Changed();
}

FormControls::FormControls(const FormLayout& layout) : layout_(&layout) {
    for (const ControlLayout& control : layout.controls) {
        FormControl entry{&control};
        entry.visible = control.visible;
        switch (control.kind) {
        case ControlKind::ImageButton:
            // A deque keeps its elements in place when it grows at the end, so the pointers stored
            // in controls_ stay valid; a vector could move them.
            entry.button = &buttons_.emplace_back(control.name);
            SetUpButton(*entry.button, control);
            break;
        case ControlKind::ProgressBar:
            entry.bar = &bars_.emplace_back();
            SetUpBar(*entry.bar, control);
            break;
        case ControlKind::Label:
            entry.label = &labels_.emplace_back(control);
            break;
        case ControlKind::Image:
        case ControlKind::Panel:
            break;
        }
        controls_.push_back(entry);
    }
}

const FormControl* FormControls::Find(std::string_view name) const {
    for (const FormControl& control : controls_)
        if (control.layout->name == name) return &control;
    return nullptr;
}

SkinButton& FormControls::Button(std::string_view name) const {
    const FormControl* control = Find(name);
    // A control of another kind fails like a missing one, since its button pointer is null.
    if (!control || !control->button) FailBuild("LoadResource");
    return *control->button;
}

SkinProgressBar& FormControls::Bar(std::string_view name) const {
    const FormControl* control = Find(name);
    if (!control || !control->bar) FailBuild("LoadResource");
    return *control->bar;
}

SkinLabel& FormControls::Label(std::string_view name) const {
    const FormControl* control = Find(name);
    if (!control || !control->label) FailBuild("LoadResource");
    return *control->label;
}

const ControlLayout& FormControls::Place(std::string_view name) const {
    const FormControl* control = Find(name);
    // Any kind will do here, so images and panels can be found too.
    if (!control) FailBuild("LoadResource");
    return *control->layout;
}

}  // namespace vorn
