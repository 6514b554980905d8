#include "frontends/windowed/qt_controls.h"

#include <QPainter>
#include <QStyle>

#include "frontends/windowed/skin_widgets.h"

namespace vorn {

namespace {
constexpr const char* kTagProperty = "Tag";
}  // namespace

void QtLabelControl::SetCaption(const std::u16string& caption) { label_->setText(ToQString(caption)); }
std::u16string QtLabelControl::Caption() const { return FromQString(label_->text()); }
void QtLabelControl::SetVisible(bool visible) { label_->setVisible(visible); }
int QtLabelControl::Tag() const { return ControlTag(label_); }
void QtLabelControl::SetTag(int tag) { SetControlTag(label_, tag); }

void QtProgressBarControl::SetPosition(std::int64_t position) { bar_->SetPosition(position); }
void QtProgressBarControl::SetMax(std::int64_t max) { bar_->SetMax(max); }
std::int64_t QtProgressBarControl::Position() const { return bar_->Position(); }
std::int64_t QtProgressBarControl::Max() const { return bar_->Max(); }

void QtButtonControl::SetEnabled(bool enabled) { button_->SetEnabled(enabled && (!ready_ || ready_())); }

QString ShownCaption(const QLabel& label) {
    return label.fontMetrics().elidedText(label.text(), Qt::ElideMiddle, label.contentsRect().width());
}

void ElidingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), ShownCaption(*this), foregroundRole());
}

int ControlTag(const QWidget* control) { return control ? control->property(kTagProperty).toInt() : 0; }
void SetControlTag(QWidget* control, int tag) { control->setProperty(kTagProperty, tag); }

}  // namespace vorn
