#pragma once
// The form resource: a JSON description of a window and its controls (image
// buttons, progress bars, labels, panels and images, with their pictures),
// turned into Qt widgets.
#include <QFont>
#include <QJsonObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace vorn {

class ImageButton;

// The description in RCDATA resource `resource`; a missing or unreadable one
// fails the build of the window (see FailBuild).
QJsonObject LoadFormDescription(const char* resource);

// `base` with the family and pixel height a form font names.
QFont FormFont(const QJsonObject& font, const QFont& base);

// The window's own properties: object name, caption, font and client size.
void ApplyFormProperties(QWidget& window, const QJsonObject& form);

// Told of each image button with the name of its click handler (may be empty).
using ClickBinder = std::function<void(ImageButton& button, const QString& handler)>;

// Creates the form's controls as children of `window` and returns them in the
// form's order.
std::vector<QWidget*> BuildFormControls(QWidget& window, const QJsonObject& form, const ClickBinder& bindClick);

}  // namespace vorn
