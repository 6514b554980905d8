#pragma once
// The engine's view of the Qt controls, and what the form's labels draw.
#include <QLabel>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "engine/pass/update_pass.h"

namespace vorn {

class ImageButton;
class ImageProgressBar;

inline QString ToQString(const std::u16string& text) { return QString::fromStdU16String(text); }
inline std::u16string FromQString(const QString& text) { return text.toStdU16String(); }

class QtLabelControl : public LabelControl {
public:
    explicit QtLabelControl(QLabel* label = nullptr) : label_(label) {}
    void SetCaption(const std::u16string& caption) override;
    std::u16string Caption() const override;
    void SetVisible(bool visible) override;
    int Tag() const override;
    void SetTag(int tag) override;

private:
    QLabel* label_;
};

class QtProgressBarControl : public ProgressBarControl {
public:
    explicit QtProgressBarControl(ImageProgressBar* bar = nullptr) : bar_(bar) {}
    void SetPosition(std::int64_t position) override;
    void SetMax(std::int64_t max) override;
    std::int64_t Position() const override;
    std::int64_t Max() const override;

private:
    ImageProgressBar* bar_;
};

class QtButtonControl : public ButtonControl {
public:
    // `ready`, where given, must also hold for the button to be enabled (Start
    // only looks ready when there is a game to start).
    explicit QtButtonControl(ImageButton* button = nullptr, std::function<bool()> ready = {})
        : button_(button), ready_(std::move(ready)) {}
    void SetEnabled(bool enabled) override;

private:
    ImageButton* button_;
    std::function<bool()> ready_;
};

// What a label of the form draws: its caption, elided in the middle when it is
// wider than the label (the caption itself stays whole).
QString ShownCaption(const QLabel& label);

// A label of the form: its caption stays whole, but a caption wider than the
// label is drawn elided in the middle, so that the file name at the end of a
// long path stays in sight.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The Tag of a control (a dynamic property, 0 when unset).
int ControlTag(const QWidget* control);
void SetControlTag(QWidget* control, int tag);

}  // namespace vorn
