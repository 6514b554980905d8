#pragma once
// The form's controls as the window core holds them: one core object per
// control of the form (image buttons, progress bars, labels; images and
// panels as places), built from the form layout in the form's order. A front
// end presents each of them and forwards input to it.
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "skin/skin_button.h"
#include "skin/skin_progress_bar.h"
#include "window/form_layout.h"

namespace vorn {

// A label: its caption, visibility and Tag; the front end draws it with the
// form's font (FontFace() replaces the family when a language names one).
class SkinLabel {
public:
    class Presenter {
    public:
        virtual ~Presenter() = default;
        virtual void LabelChanged() = 0;  // caption, visibility or face changed
    };

    explicit SkinLabel(const ControlLayout& layout);
    void SetPresenter(Presenter* presenter) { presenter_ = presenter; }

    const ControlLayout& Layout() const { return *layout_; }
    const std::u16string& Caption() const { return caption_; }
    void SetCaption(std::u16string caption);
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }
    // The font family the current language asks for (empty: the form's).
    const std::u16string& FontFace() const { return face_; }
    void SetFontFace(std::u16string face);

private:
    void Changed();

    const ControlLayout* layout_;
    Presenter* presenter_ = nullptr;
    std::u16string caption_;
    std::u16string face_;
    bool visible_;
    int tag_;
};

// One control of the form: its layout and, by kind, its core object.
struct FormControl {
    const ControlLayout* layout = nullptr;
    SkinButton* button = nullptr;
    SkinProgressBar* bar = nullptr;
    SkinLabel* label = nullptr;
    bool visible = true;  // images and panels; the others keep their own
};

class FormControls {
public:
    // Builds the cores from `layout`, which must outlive this object. Each
    // image button gets its frame count, interval and pictures as the form
    // gives them, each bar its pictures, each label its caption.
    explicit FormControls(const FormLayout& layout);
    FormControls(const FormControls&) = delete;
    FormControls& operator=(const FormControls&) = delete;

    const FormLayout& Layout() const { return *layout_; }
    const std::vector<FormControl>& All() const { return controls_; }  // in the form's order
    const FormControl* Find(std::string_view name) const;

    // The named control's core; fails the build of the window ("LoadResource")
    // when the form has no such control of that kind.
    SkinButton& Button(std::string_view name) const;
    SkinProgressBar& Bar(std::string_view name) const;
    SkinLabel& Label(std::string_view name) const;
    const ControlLayout& Place(std::string_view name) const;

private:
    const FormLayout* layout_;
    std::deque<SkinButton> buttons_;
    std::deque<SkinProgressBar> bars_;
    std::deque<SkinLabel> labels_;
    std::vector<FormControl> controls_;
};

}  // namespace vorn
