#pragma once
// SkinButton: the skinned button without a toolkit. It shows one of four
// pictures (normal, hover, pressed, disabled) according to the mouse and its
// enabled state, and can animate each of them from a vertical strip of frames.
// A front end forwards the mouse and its timer's ticks, and draws Picture()
// at Bounds() whenever its Presenter is told that the button changed.
//
// Strip layout: an animated picture is Width wide and FramesCount x Height
// tall. Block 0 (the top Height rows) is frame 0, alpha included; block i
// holds, in its three colour bytes only, frame i XOR frame i-1. Every frame
// carries block 0's alpha. Frames are cut from the four pictures at the first
// tick, again at the first tick after each SetFramesCount, and by the picture
// setters, always against the frame size (see FrameSize): a strip shown whole
// makes an AutoSize button as tall as the strip until the next tick shows a
// frame, and frames cut meanwhile keep the button's own size. A strip of the
// wrong size is reported in a message box (platform::dialogs()) naming the
// button, and shown whole.
//
// Usage from a front end:
//   SkinButton b("StartBtn");
//   b.SetPresenter(&presenter);     // repaints, moves/resizes, restarts the timer
//   b.SetBounds({729, 462, 182, 52}); b.SetAutoSize(true);
//   b.SetUpPict(img); ...            // or StorePicture + ShowPicture
//   b.SetFramesCount(45); b.SetInterval(30);
//   b.onClick = [] { ... };          // press + release over the button
//   timer every Interval() ms: b.Tick();
//   mouse: MouseEnter, MouseLeave, MouseDown(button), MouseUp(button, over)
//
// After storing new pictures with StorePicture (no frames are cut there), call
// SetFramesCount(FramesCount()) so that the next tick cuts them anew.
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "skin/image.h"

namespace vorn {

enum class ImageButtonState { ibDisabled = 0, ibDown = 1, ibOver = 2, ibUp = 3 };
enum class MouseButton { Left, Right, Middle, Other };

// The result of cutting a picture into frames for a button.
struct FrameCut {
    enum class Kind {
        Still,     // the picture is empty or has the button's own size: shown whole
        Frames,    // a strip of FramesCount blocks: `frames` holds them, decoded
        Mismatch,  // neither: shown whole, the user is told
    };
    Kind kind = Kind::Still;
    std::vector<Image> frames;
};

// Cuts `picture` against a button of `buttonSize` with `framesCount` frames
// (at least 1). Frames keep the picture's alpha kind.
FrameCut CutFrameStrip(const Image& picture, Size buttonSize, unsigned framesCount);

// Text and caption of the box that reports a strip of the wrong size.
std::string DimensionMismatchText(const std::string& controlName);
std::string DimensionMismatchCaption(Size pictureSize, Size buttonSize, unsigned framesCount);

class SkinButton {
public:
    // What a front end does for the button.
    class Presenter {
    public:
        virtual ~Presenter() = default;
        // Picture() or Bounds() changed: repaint (and move or resize).
        virtual void ButtonChanged() = 0;
        // The timer's interval changed: restart it with `milliseconds`.
        virtual void IntervalChanged(unsigned milliseconds) = 0;
    };

    explicit SkinButton(std::string name = {});
    void SetPresenter(Presenter* presenter) { presenter_ = presenter; }

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // Position and size in the window. AutoSize on: showing a picture gives
    // the button its size (the position stays).
    void SetBounds(Rect bounds);
    Rect Bounds() const { return bounds_; }
    void SetAutoSize(bool on);
    bool AutoSize() const { return autoSize_; }
    // The size of one frame: the button's size, but while AutoSize has made
    // it as tall as a whole strip it shows (of FramesCount frames), the size
    // it had before.
    Size FrameSize() const;

    // Picture setters: copy the picture and cut its frames at once (a strip
    // of the wrong size is reported in a message box). Nothing is shown.
    void SetOverPict(const Image& picture) { SetPict(ImageButtonState::ibOver, picture); }
    void SetDownPict(const Image& picture) { SetPict(ImageButtonState::ibDown, picture); }
    void SetUpPict(const Image& picture) { SetPict(ImageButtonState::ibUp, picture); }
    void SetDisPict(const Image& picture) { SetPict(ImageButtonState::ibDisabled, picture); }

    // Copies a picture into the picture of `state` without cutting frames.
    void StorePicture(ImageButtonState state, const Image& picture) { FamilyOf(state).picture = picture; }
    const Image& PictureOf(ImageButtonState state) const { return FamilyOf(state).picture; }

    // The shown picture. ShowPicture copies `picture` into it (with AutoSize
    // on, the button takes its size) and has the button repainted.
    void ShowPicture(const Image& picture);
    const Image& Picture() const { return picture_; }

    // true shows the normal picture whole, false the disabled one. A press
    // in progress stays pressed. A disabled button takes no mouse input, but
    // the release of a press begun while it was enabled.
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }

    // Frames per picture; 0 counts as 1. A nonzero value makes the next tick
    // cut all four pictures anew. Always restarts at frame 0.
    void SetFramesCount(unsigned count);
    unsigned FramesCount() const { return framesCount_; }

    // Milliseconds between ticks; the presenter restarts its timer at once.
    // Default 1000.
    void SetInterval(unsigned milliseconds);
    unsigned Interval() const { return interval_; }

    // Cuts `picture` into `frames` against the frame size.
    void preprocess(const Image& picture, std::vector<Image>& frames);

    // Input. `over`: the pointer is over the button at the release.
    void MouseDown(MouseButton button);
    void MouseUp(MouseButton button, bool over);
    void MouseEnter();
    void MouseLeave();
    // One animation step (the front end's timer, every Interval() ms).
    void Tick();

    // Left button pressed on the enabled button and released over it; called
    // before the button's own release handling.
    std::function<void()> onClick;

    ImageButtonState State() const { return state_; }
    unsigned FrameIndex() const { return frameIndex_; }
    bool Pressed() const { return pressed_; }
    const std::vector<Image>& FramesOf(ImageButtonState state) const { return FamilyOf(state).frames; }

private:
    struct Family {
        Image picture;
        std::vector<Image> frames;
    };
    Family& FamilyOf(ImageButtonState state) { return families_[static_cast<std::size_t>(state)]; }
    const Family& FamilyOf(ImageButtonState state) const { return families_[static_cast<std::size_t>(state)]; }
    void SetPict(ImageButtonState state, const Image& picture);
    void ShowFrameOf(ImageButtonState state);
    void FitToPicture();
    void Changed();

    std::string name_;
    Presenter* presenter_ = nullptr;
    std::array<Family, 4> families_;  // indexed by ImageButtonState
    Image picture_;
    Rect bounds_;
    bool pressed_ = false;
    bool enabled_ = true;
    bool framesReady_ = false;
    bool autoSize_ = false;
    bool clickArmed_ = false;  // the press began while the button was enabled
    bool stripShown_ = false;  // AutoSize has made the button as tall as a strip
    Size frameSize_;           // the frame size while stripShown_
    unsigned framesCount_ = 1;
    unsigned frameIndex_ = 0;
    unsigned interval_ = 1000;
    ImageButtonState state_ = ImageButtonState::ibUp;
};

}  // namespace vorn
