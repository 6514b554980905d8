/*
 * Decodes pictures into animation frames and plays them on a widget. SetEnabled, the timer and the
 * mouse handlers meet in ShowPicture, which fills picture_, the one image paintEvent draws.
 * Cutting goes through preprocess and CutFrameStrip into a state's frame list; ShowFrameOf then
 * picks from that list by frameIndex_, which the four states share. state_ tells the timer which
 * picture to go on with, so a handler that changes the picture sets it too. Size and frame count
 * belong before the picture setters, which cut against both at once.
 */
#include "skin/image_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <climits>

#include "platform/dialogs.h"

namespace vorn {
namespace {

// Keeps alpha out of the XOR. 0xFF102030 with block pixel 0xFF010203 gives 0xFF112233; unmasked,
// the two alphas would cancel to 0.
constexpr QRgb kColourBits = 0x00FFFFFFu;

// Frames are decoded into 32-bit pixels: 0xAARRGGBB, colour bytes as stored.
QImage ToFramePixels(const QImage& picture) {
    // Both formats hold 32 bits a pixel without premultiplied colour, so the QRgb casts in
    // CutFrameStrip fit and the XOR works on unscaled colour bytes.
    return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

}  // namespace

FrameCut CutFrameStrip(const QImage& picture, QSize buttonSize, unsigned framesCount) {
    FrameCut cut;
    // Tested before the frame count: a picture of the button's own size is a still even when 45
    // frames are set.
    if (picture.isNull() || picture.size() == buttonSize) return cut;
    const int width = buttonSize.width();
    const int height = buttonSize.height();
    // The product is taken in 64 bits, as a large count could overflow int. Once it equals the
    // picture's height, the row numbers computed below fit an int as well.
    if (framesCount == 0 || height <= 0 || picture.width() != width ||
        static_cast<long long>(picture.height()) != static_cast<long long>(framesCount) * height) {
        cut.kind = FrameCut::Kind::Mismatch;
        return cut;
    }
    const QImage strip = ToFramePixels(picture);
    cut.kind = FrameCut::Kind::Frames;
    cut.frames.reserve(framesCount);
    cut.frames.push_back(strip.copy(0, 0, width, height));
    for (unsigned i = 1; i < framesCount; ++i) {
        // Starts from the decoded predecessor, because a block stores only differences; the blocks
        // must therefore be undone in order.
        QImage frame = cut.frames.back().copy();
        for (int r = 0; r < height; ++r) {
            const auto* block = reinterpret_cast<const QRgb*>(strip.constScanLine(static_cast<int>(i) * height + r));
            auto* row = reinterpret_cast<QRgb*>(frame.scanLine(r));
            for (int c = 0; c < width; ++c) row[c] ^= block[c] & kColourBits;
        }
        cut.frames.push_back(std::move(frame));
    }
    return cut;
}

std::string DimensionMismatchText(const std::string& controlName) {
    return "Wymiarowości się nie zgadzają w \"" + controlName + "\".";
}

// Gives the actual size, then the expected one: a 100x80 picture for three frames of 100x30 yields
// "100x80; 100x90".
std::string DimensionMismatchCaption(QSize pictureSize, QSize buttonSize, unsigned framesCount) {
    const unsigned long long stripHeight = static_cast<unsigned long long>(framesCount) * buttonSize.height();
    return std::to_string(pictureSize.width()) + "x" + std::to_string(pictureSize.height()) + "; " +
           std::to_string(buttonSize.width()) + "x" + std::to_string(stripHeight);
}

ImageButton::ImageButton(QWidget* parent) : QWidget(parent) {
    timer_.setInterval(1000);  // stays at its default until SetInterval
    connect(&timer_, &QTimer::timeout, this, &ImageButton::OnTimer);
    // Runs for stills too. A picture passed straight to ShowPicture lasts until the next tick,
    // which shows the one of state_ again.
    timer_.start();
}

ImageButton::~ImageButton() { timer_.stop(); }

void ImageButton::SetOverPict(const QImage& picture) { SetPict(ImageButtonState::ibOver, picture); }
void ImageButton::SetDownPict(const QImage& picture) { SetPict(ImageButtonState::ibDown, picture); }
void ImageButton::SetUpPict(const QImage& picture) { SetPict(ImageButtonState::ibUp, picture); }
void ImageButton::SetDisPict(const QImage& picture) { SetPict(ImageButtonState::ibDisabled, picture); }

void ImageButton::SetPict(ImageButtonState state, const QImage& picture) {
    Family& family = FamilyOf(state);
    family.picture = picture;
    preprocess(picture, family.frames);
}

void ImageButton::StorePicture(ImageButtonState state, const QImage& picture) { FamilyOf(state).picture = picture; }

const QImage& ImageButton::PictureOf(ImageButtonState state) const { return FamilyOf(state).picture; }

const std::vector<QImage>& ImageButton::FramesOf(ImageButtonState state) const { return FamilyOf(state).frames; }

void ImageButton::ShowPicture(const QImage& picture) {
    picture_ = picture;
    FitToPicture();
    update();
}

void ImageButton::SetAutoSize(bool on) {
    autoSize_ = on;
    FitToPicture();
}

QSize ImageButton::FrameSize() const { return stripShown_ ? frameSize_ : size(); }

void ImageButton::FitToPicture() {
    if (!autoSize_ || picture_.isNull()) return;
    // A strip shown whole (SetEnabled shows the pictures whole) makes the
    // button as tall as the strip; its frames stay of the size it had.
    const QSize frame = FrameSize();
    // `frame` has to be read before this flag changes, since FrameSize depends on it. With three
    // frames on a 100x30 button, a 100x90 strip sets the flag and keeps 100x30 in frameSize_; the
    // next 100x30 frame clears it and shrinks the button back.
    stripShown_ = framesCount_ > 1 && picture_.width() == frame.width() &&
                  static_cast<long long>(picture_.height()) == static_cast<long long>(framesCount_) * frame.height();
    frameSize_ = frame;
    resize(picture_.size());
}

void ImageButton::SetEnabled(bool enabled) {
    const ImageButtonState state = enabled ? ImageButtonState::ibUp : ImageButtonState::ibDisabled;
    ShowPicture(FamilyOf(state).picture);
    state_ = state;
    setEnabled(enabled);
    // Follows this method alone, whereas isEnabled() is also false while a parent widget is
    // disabled.
    enabledFlag_ = enabled;
}

void ImageButton::SetFramesCount(unsigned count) {
    frameIndex_ = 0;
    // Returns without asking for a new cut, so lists already cut stay and show their frame 0.
    if (count == 0) {
        framesCount_ = 1;
        return;
    }
    framesCount_ = count;
    framesReady_ = false;
}

void ImageButton::SetInterval(unsigned milliseconds) {
    interval_ = milliseconds;
    // QTimer takes an int, so larger values are capped there; interval_ keeps the number asked
    // for.
    timer_.setInterval(static_cast<int>(std::min<unsigned>(milliseconds, INT_MAX)));
}

void ImageButton::preprocess(const QImage& picture, std::vector<QImage>& frames) {
    // Cleared first, so a still or a mismatch leaves the list empty and ShowFrameOf falls back to
    // the whole picture.
    frames.clear();
    const QSize frame = FrameSize();
    FrameCut cut = CutFrameStrip(picture, frame, framesCount_);
    if (cut.kind == FrameCut::Kind::Mismatch) {
        platform::dialogs().MessageBox(DimensionMismatchText(objectName().toStdString()),
                                       DimensionMismatchCaption(picture.size(), frame, framesCount_),
                                       platform::Icon::None);
        return;
    }
    frames = std::move(cut.frames);
}

void ImageButton::OnTimer() {
    if (!framesReady_) {
        // Set before the cutting, so a tick arriving while a mismatch is being reported would not
        // start it over.
        framesReady_ = true;
        for (ImageButtonState state :
             {ImageButtonState::ibOver, ImageButtonState::ibDown, ImageButtonState::ibUp, ImageButtonState::ibDisabled}) {
            Family& family = FamilyOf(state);
            preprocess(family.picture, family.frames);
        }
    }
    ShowFrameOf(state_);
    // Advances after showing, so a restart begins with frame 0. 45 frames at 30 ms run 0 to 44 and
    // wrap after 1350 ms; framesCount_ is at least 1, which keeps the modulo valid.
    frameIndex_ = (frameIndex_ + 1) % framesCount_;
}

void ImageButton::ShowFrameOf(ImageButtonState state) {
    const Family& family = FamilyOf(state);
    // A list cut for an earlier, smaller FramesCount shows its last frame.
    if (family.frames.empty())
        ShowPicture(family.picture);
    else
        ShowPicture(family.frames[std::min<std::size_t>(frameIndex_, family.frames.size() - 1)]);
}

bool ImageButton::event(QEvent* event) {
    // A disabled widget gets no mouse input, except the release that ends a
    // press begun while it was enabled.
    if (event->type() == QEvent::MouseButtonRelease && !isEnabled() && pressed_) {
        // QWidget::event would drop this release. pressed_ would then stay true and block the
        // hover pictures after the button is enabled again.
        mouseReleaseEvent(static_cast<QMouseEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void ImageButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && enabledFlag_) {
        ShowFrameOf(ImageButtonState::ibDown);
        pressed_ = true;
        state_ = ImageButtonState::ibDown;
    }
    // Set anew by any button's press: a right press during a left hold disarms the click.
    clickArmed_ = event->button() == Qt::LeftButton && isEnabled();
    QWidget::mousePressEvent(event);
}

void ImageButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool left = event->button() == Qt::LeftButton;
    if (left && clickArmed_) {
        clickArmed_ = false;
        if (rect().contains(event->position().toPoint())) emit clicked();
    }
    // isEnabled() is read after clicked() on purpose: a slot that calls SetEnabled(false) keeps
    // its disabled picture instead of getting the normal one back.
    if (left && isEnabled()) {
        ShowFrameOf(ImageButtonState::ibUp);
        state_ = ImageButtonState::ibUp;
    }
    pressed_ = false;
    QWidget::mouseReleaseEvent(event);
}

void ImageButton::enterEvent(QEnterEvent* event) {
    if (isEnabled() && !pressed_) {
        ShowFrameOf(ImageButtonState::ibOver);
        state_ = ImageButtonState::ibOver;
    }
    QWidget::enterEvent(event);
}

void ImageButton::leaveEvent(QEvent* event) {
    // During a press the down picture stays, even when the pointer leaves.
    if (isEnabled() && !pressed_) {
        ShowFrameOf(ImageButtonState::ibUp);
        state_ = ImageButtonState::ibUp;
    }
    QWidget::leaveEvent(event);
}

void ImageButton::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter painter(this);
    // Drawn unscaled from the top left corner; whatever exceeds the widget is clipped.
    painter.drawImage(0, 0, picture_);
}

}  // namespace vorn
