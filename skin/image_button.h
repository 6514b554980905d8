#pragma once
// ImageButton: the skinned button. It shows one of four pictures (normal, hover,
// pressed, disabled) according to the mouse and its enabled state, and can
// animate each of them from a vertical strip of frames.
//
// Strip layout: an animated picture is Width wide and FramesCount x Height
// tall. Block 0 (the top Height rows) is frame 0, alpha included; block i
// holds, in its three colour bytes only, frame i XOR frame i-1. Every frame
// carries block 0's alpha. Frames are cut from the four pictures at the first
// timer tick, again at the first tick after each SetFramesCount, and by the
// picture setters, always against the frame size (see FrameSize): a strip
// shown whole makes an AutoSize button as tall as the strip until the next
// tick shows a frame, and frames cut meanwhile keep the button's own size.
//
// Usage from a window:
//   auto* b = new ImageButton(parent);           // owned by the parent widget
//   b->setObjectName("StartBtn");            // named in the dimension message
//   b->SetAutoSize(true); b->move(729, 462);
//   b->SetUpPict(img); ...                    // or StorePicture + ShowPicture
//   b->SetFramesCount(45); b->SetInterval(30);
//   connect(b, &ImageButton::clicked, ...);      // press + release over the button
//
// After storing new pictures with StorePicture (no frames are cut there), call
// SetFramesCount(FramesCount()) so that the next tick cuts them anew.
#include <QImage>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <string>
#include <vector>

namespace vorn {

enum class ImageButtonState { ibDisabled = 0, ibDown = 1, ibOver = 2, ibUp = 3 };

// The result of cutting a picture into frames for a button.
struct FrameCut {
    enum class Kind {
        Still,     // the picture is empty or has the button's own size: shown whole
        Frames,    // a strip of FramesCount blocks: `frames` holds them, decoded
        Mismatch,  // neither: shown whole, the user is told
    };
    Kind kind = Kind::Still;
    std::vector<QImage> frames;
};

// Cuts `picture` against a button of `buttonSize` with `framesCount` frames
// (at least 1). Frames are ARGB32 (RGB32 for pictures without alpha).
FrameCut CutFrameStrip(const QImage& picture, QSize buttonSize, unsigned framesCount);

// Text and caption of the box that reports a strip of the wrong size.
std::string DimensionMismatchText(const std::string& controlName);
std::string DimensionMismatchCaption(QSize pictureSize, QSize buttonSize, unsigned framesCount);

class ImageButton : public QWidget {
    Q_OBJECT
public:
    explicit ImageButton(QWidget* parent = nullptr);
    ~ImageButton() override;

    // Picture setters: copy the picture and cut its frames at once (a strip
    // of the wrong size is reported in a message box). Nothing is shown.
    void SetOverPict(const QImage& picture);
    void SetDownPict(const QImage& picture);
    void SetUpPict(const QImage& picture);
    void SetDisPict(const QImage& picture);

    // Copies a picture into the picture of `state` without cutting frames.
    void StorePicture(ImageButtonState state, const QImage& picture);
    const QImage& PictureOf(ImageButtonState state) const;

    // The shown picture. ShowPicture copies `picture` into it (with AutoSize
    // on, the button takes its size) and repaints.
    void ShowPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }

    void SetAutoSize(bool on);
    bool AutoSize() const { return autoSize_; }

    // true shows the normal picture whole, false the disabled one; then the
    // widget's own enabled state follows. A press in progress stays pressed.
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabledFlag_; }

    // Frames per picture; 0 counts as 1. A nonzero value makes the next tick
    // cut all four pictures anew. Always restarts at frame 0.
    void SetFramesCount(unsigned count);
    unsigned FramesCount() const { return framesCount_; }

    // Milliseconds between frames; the timer follows at once. Default 1000.
    void SetInterval(unsigned milliseconds);
    unsigned Interval() const { return interval_; }

    // The size of one frame: the button's size, but while AutoSize has made
    // it as tall as a whole strip it shows (of FramesCount frames), the size
    // it had before.
    QSize FrameSize() const;

    // Cuts `picture` into `frames` against the frame size.
    void preprocess(const QImage& picture, std::vector<QImage>& frames);

    // One animation step (the timer calls it; tests may call it directly).
    void OnTimer();

    ImageButtonState State() const { return state_; }
    unsigned FrameIndex() const { return frameIndex_; }
    bool Pressed() const { return pressed_; }
    const std::vector<QImage>& FramesOf(ImageButtonState state) const;
    const QTimer& Timer() const { return timer_; }

signals:
    // Left button pressed on the enabled button and released over it;
    // emitted before the button's own release handling.
    void clicked();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Family {
        QImage picture;
        std::vector<QImage> frames;
    };
    Family& FamilyOf(ImageButtonState state) { return families_[static_cast<std::size_t>(state)]; }
    const Family& FamilyOf(ImageButtonState state) const { return families_[static_cast<std::size_t>(state)]; }
    void SetPict(ImageButtonState state, const QImage& picture);
    void ShowFrameOf(ImageButtonState state);
    void FitToPicture();

    std::array<Family, 4> families_;  // indexed by ImageButtonState
    QImage picture_;
    bool pressed_ = false;
    bool enabledFlag_ = true;
    bool framesReady_ = false;
    bool autoSize_ = false;
    bool stripShown_ = false;  // AutoSize has made the button as tall as a strip
    QSize frameSize_;          // the frame size while stripShown_
    bool clickArmed_ = false;  // the press began while the button was enabled
    QTimer timer_;
    unsigned framesCount_ = 1;
    unsigned frameIndex_ = 0;
    unsigned interval_ = 1000;
    ImageButtonState state_ = ImageButtonState::ibUp;
};

}  // namespace vorn
