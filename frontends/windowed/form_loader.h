#pragma once
// The form resource: a JSON description of a window and its controls (image
// buttons, progress bars, labels, panels and images, with their pictures),
// turned into Qt widgets.
#include <QFont>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "skin/image.h"

namespace vorn {

class ImageButton;

// The description in RCDATA resource `resource`; a missing or unreadable one
// fails the build of the window (see FailBuild).
QJsonObject LoadFormDescription(const char* resource);

// `base` with the family and pixel height a form font names.
QFont FormFont(const QJsonObject& font, const QFont& base);

// The window's own properties: object name, caption, font and client size.
void ApplyFormProperties(QWidget& window, const QJsonObject& form);

// The pictures a form carries, decoded, by control name and kind ("up",
// "bar", ...); a picture that cannot be decoded is an empty image, as a
// missing one.
using FormPictures = std::map<std::pair<QString, QString>, Image>;
FormPictures DecodeFormPictures(const QJsonObject& form);

// Told of each image button with the name of its click handler (may be empty).
using ClickBinder = std::function<void(ImageButton& button, const QString& handler)>;

// Creates the form's controls as children of `window` and returns them in the
// form's order; their pictures come from `pictures` where given (decoded
// beforehand, on another thread), else they are decoded here.
std::vector<QWidget*> BuildFormControls(QWidget& window, const QJsonObject& form, const ClickBinder& bindClick,
                                        const FormPictures* pictures = nullptr);

}  // namespace vorn
