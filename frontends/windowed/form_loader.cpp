#include "frontends/windowed/form_loader.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPalette>
#include <cstdlib>
#include <stdexcept>

#include "frontends/windowed/qt_controls.h"
#include "frontends/windowed/window_failures.h"
#include "frontends/windowed/skin_widgets.h"
#include "skin/png_codec.h"
#include "frontends/windowed/qt_image.h"
#include "platform/resources.h"

namespace vorn {

namespace {

// The form carries its pictures as PNG files in hexadecimal ("pictureData").
Image DecodeFormPicture(const QString& hex) {
    if (hex.isEmpty()) return {};
    const QByteArray png = QByteArray::fromHex(hex.toLatin1());
    try {
        // Decoded as Qt's reader does, without its per-picture plugin lookup.
        return DecodePng({reinterpret_cast<const std::byte*>(png.constData()), std::size_t(png.size())});
    } catch (const std::runtime_error&) {
        return {};  // no picture, as an unreadable one always gave
    }
}

// A control's picture of `kind`: decoded beforehand where `prepared` has it.
class PictureSource {
public:
    explicit PictureSource(const FormPictures* prepared) : prepared_(prepared) {}
    Image operator()(const QJsonObject& description, const char* kind) const {
        if (prepared_) {
            const auto found = prepared_->find({description["name"].toString(), QString::fromLatin1(kind)});
            return found == prepared_->end() ? Image() : found->second;
        }
        return DecodeFormPicture(description["pictureData"].toObject()[QLatin1String(kind)].toString());
    }

private:
    const FormPictures* prepared_;
};

void ApplyLabelStyle(QLabel* label, const QJsonObject& description) {
    label->setTextFormat(Qt::PlainText);  // paths from the manifest are text, never markup
    label->setWordWrap(false);
    label->setAutoFillBackground(false);
    label->setAlignment((description["alignment"].toString() == "right" ? Qt::AlignRight : Qt::AlignLeft) |
                        Qt::AlignTop);
    label->setLayoutDirection(description["direction"].toString() == "rightToLeft" ? Qt::RightToLeft : Qt::LeftToRight);
    const QJsonObject font = description["font"].toObject();
    label->setFont(FormFont(font, label->font()));
    const QJsonArray colour = font["color"].toArray();
    if (colour.size() == 3) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(colour[0].toInt(), colour[1].toInt(), colour[2].toInt()));
        label->setPalette(palette);
    }
    label->setText(description["caption"].toString());
}

QRect Bounds(const QJsonObject& description) {
    return {description["left"].toInt(), description["top"].toInt(), description["width"].toInt(),
            description["height"].toInt()};
}

ImageButton* MakeImageButton(QWidget* parent, const QJsonObject& description, const PictureSource& picture) {
    auto* widget = new ImageButton(parent);
    widget->SetBounds(Bounds(description));
    SkinButton& button = widget->Core();
    button.SetName(description["name"].toString().toStdString());
    button.SetAutoSize(true);
    // The frame count first: the picture setters cut their strips by it.
    if (description.contains("framesCount")) button.SetFramesCount(unsigned(description["framesCount"].toInt()));
    if (description.contains("interval")) button.SetInterval(unsigned(description["interval"].toInt()));
    const Image up = picture(description, "up");
    const Image dis = picture(description, "dis");
    if (description.contains("pictureData")) {
        button.SetUpPict(up);
        button.SetOverPict(picture(description, "over"));
        button.SetDownPict(picture(description, "down"));
        button.SetDisPict(dis);
    }
    const bool enabled = description["enabled"].toBool(true);
    const Image& shown = enabled || dis.Empty() ? up : dis;
    if (!shown.Empty()) button.ShowPicture(shown);
    if (!enabled) button.SetEnabled(false);
    return widget;
}

ImageProgressBar* MakeProgressBar(QWidget* parent, const QJsonObject& description,
                                  const PictureSource& picture) {
    auto* widget = new ImageProgressBar(parent);
    widget->SetBounds(Bounds(description));
    SkinProgressBar& bar = widget->Core();
    const Image backgroundPicture = picture(description, "background");
    if (!backgroundPicture.Empty()) bar.SetBackground(backgroundPicture);
    bar.SetBar(picture(description, "bar"));
    bar.SetPeak(picture(description, "peak"));
    bar.SetPeakX(description["peakOffsetX"].toInt());
    bar.SetMax(description["max"].toInt(100));
    return widget;
}

}  // namespace

QJsonObject LoadFormDescription(const char* resource) {
    const auto bytes = platform::FindRcData(resource);
    if (!bytes) FailBuild("FindResource");
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(
        QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) FailBuild("LoadResource");
    return document.object();
}

QFont FormFont(const QJsonObject& font, const QFont& base) {
    QFont result = base;
    if (font.contains("family")) result.setFamily(font["family"].toString());
    // A negative height is the character height in pixels.
    if (font.contains("height")) result.setPixelSize(std::abs(font["height"].toInt()));
    return result;
}

void ApplyFormProperties(QWidget& window, const QJsonObject& form) {
    window.setObjectName(form["object"].toString());
    window.setWindowTitle(form["caption"].toString());
    window.setFont(FormFont(form["font"].toObject(), window.font()));
    window.resize(form["clientWidth"].toInt(980), form["clientHeight"].toInt(600));
}

FormPictures DecodeFormPictures(const QJsonObject& form) {
    FormPictures pictures;
    for (const QJsonValue& value : form["controls"].toArray()) {
        const QJsonObject description = value.toObject();
        const QJsonObject data = description["pictureData"].toObject();
        for (auto kind = data.begin(); kind != data.end(); ++kind)
            pictures[{description["name"].toString(), kind.key()}] = DecodeFormPicture(kind.value().toString());
    }
    return pictures;
}

std::vector<QWidget*> BuildFormControls(QWidget& window, const QJsonObject& form, const ClickBinder& bindClick,
                                        const FormPictures* pictures) {
    const PictureSource picture(pictures);
    std::vector<QWidget*> controls;
    for (const QJsonValue& value : form["controls"].toArray()) {
        const QJsonObject description = value.toObject();
        const QString kind = description["class"].toString();
        QWidget* control = nullptr;
        if (kind == "TImgBtn") {
            auto* button = MakeImageButton(&window, description, picture);
            bindClick(*button, description["onClick"].toString());
            control = button;
        } else if (kind == "TALProgressBar") {
            control = MakeProgressBar(&window, description, picture);
        } else if (kind == "label") {
            auto* label = new ElidingLabel(&window);
            ApplyLabelStyle(label, description);
            control = label;
        } else if (kind == "panel") {
            auto* panel = new QLabel(description["caption"].toString(), &window);
            panel->setAlignment(Qt::AlignCenter);
            control = panel;
        } else {  // "image"
            auto* image = new QLabel(&window);
            image->setScaledContents(false);
            control = image;
        }
        control->setObjectName(description["name"].toString());
        if (kind != "TImgBtn" && kind != "TALProgressBar") control->setGeometry(Bounds(description));
        SetControlTag(control, description["tag"].toInt());
        if (kind != "TImgBtn") control->setEnabled(description["enabled"].toBool(true));
        if (!description["visible"].toBool(true)) control->hide();
        controls.push_back(control);
    }
    return controls;
}

}  // namespace vorn
