#pragma once
// The form's controls as Qt widgets: each presents the window core's control
// (frontends/windowed/skin_widgets.h for buttons and bars, FormLabel for
// labels); images and panels are plain labels at their place.
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "frontends/windowed/qt_controls.h"
#include "window/form_controls.h"
#include "window/form_layout.h"

namespace vorn {

class ImageButton;

// `base` with the family and pixel height a form font names.
QFont ToQFont(const FormFont& font, const QFont& base);

// The window's own properties: object name, caption, font and client size.
void ApplyFormProperties(QWidget& window, const FormLayout& form);

// A label of the form presenting the core's label: caption, visibility and
// the current language's face.
class FormLabel : public ElidingLabel, private SkinLabel::Presenter {
public:
    FormLabel(SkinLabel& label, QWidget* parent);
    ~FormLabel() override;
    SkinLabel& Core() const { return label_; }

private:
    void LabelChanged() override;

    SkinLabel& label_;
    QFont formFont_;
};

// Told of each image button with the name of its click handler (may be empty).
using ClickBinder = std::function<void(ImageButton& button, const std::string& handler)>;

// Creates a widget for each of the form's controls as children of `window`
// and returns them in the form's order.
std::vector<QWidget*> BuildFormControls(QWidget& window, FormControls& controls, const ClickBinder& bindClick);

}  // namespace vorn
