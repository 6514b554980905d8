#include "frontends/windowed/form_loader.h"

#include <QColor>
#include <QPalette>

#include "frontends/windowed/qt_image.h"
#include "frontends/windowed/skin_widgets.h"

namespace vorn {

QFont ToQFont(const FormFont& font, const QFont& base) {
    QFont result = base;
    if (!font.family.empty()) result.setFamily(QString::fromStdString(font.family));
    if (font.pixelHeight > 0) result.setPixelSize(font.pixelHeight);
    return result;
}

void ApplyFormProperties(QWidget& window, const FormLayout& form) {
    window.setObjectName(QString::fromStdString(form.object));
    window.setWindowTitle(QString::fromStdString(form.caption));
    window.setFont(ToQFont(form.font, window.font()));
    window.resize(form.client.width, form.client.height);
}

FormLabel::FormLabel(SkinLabel& label, QWidget* parent) : ElidingLabel(parent), label_(label) {
    const ControlLayout& layout = label.Layout();
    setTextFormat(Qt::PlainText);  // paths from the manifest are text, never markup
    setWordWrap(false);
    setAutoFillBackground(false);
    setAlignment((layout.alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
    setLayoutDirection(layout.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    formFont_ = ToQFont(layout.font, font());
    if (layout.font.colour) {
        QPalette colours = palette();
        const auto& [red, green, blue] = *layout.font.colour;
        colours.setColor(QPalette::WindowText, QColor(red, green, blue));
        setPalette(colours);
    }
    label_.SetPresenter(this);
    LabelChanged();
}

FormLabel::~FormLabel() { label_.SetPresenter(nullptr); }

void FormLabel::LabelChanged() {
    QFont face = formFont_;
    if (!label_.FontFace().empty()) face.setFamily(ToQString(label_.FontFace()));
    if (face != font()) setFont(face);
    const QString caption = ToQString(label_.Caption());
    if (caption != text()) setText(caption);
    if (label_.Visible() == isHidden()) setVisible(label_.Visible());
}

std::vector<QWidget*> BuildFormControls(QWidget& window, FormControls& controls, const ClickBinder& bindClick) {
    std::vector<QWidget*> widgets;
    for (const FormControl& control : controls.All()) {
        const ControlLayout& layout = *control.layout;
        QWidget* widget = nullptr;
        if (control.button) {
            auto* button = new ImageButton(*control.button, &window);
            bindClick(*button, layout.onClick);
            widget = button;
        } else if (control.bar) {
            widget = new ImageProgressBar(*control.bar, &window);
        } else if (control.label) {
            widget = new FormLabel(*control.label, &window);
        } else if (layout.kind == ControlKind::Panel) {
            auto* panel = new QLabel(QString::fromStdString(layout.caption), &window);
            panel->setAlignment(Qt::AlignCenter);
            widget = panel;
        } else {  // an image
            auto* image = new QLabel(&window);
            image->setScaledContents(false);
            widget = image;
        }
        widget->setObjectName(QString::fromStdString(layout.name));
        if (!control.button && !control.bar) widget->setGeometry(ToQRect(layout.bounds));
        if (!control.button) widget->setEnabled(layout.enabled);
        if (!control.label && !layout.visible) widget->hide();
        widgets.push_back(widget);
    }
    return widgets;
}

}  // namespace vorn
