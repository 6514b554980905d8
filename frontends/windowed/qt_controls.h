#pragma once
// Texts between Qt and the core, and what the form's labels draw.
#include <QLabel>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>


namespace vorn {

class ImageButton;
class ImageProgressBar;

inline QString ToQString(const std::u16string& text) { return QString::fromStdU16String(text); }
inline std::u16string FromQString(const QString& text) { return text.toStdU16String(); }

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

}  // namespace vorn
