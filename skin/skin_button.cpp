/*
 * Keeps a button's pictures, size and mouse state and works out which frame to show. Mouse input
 * and ticks meet in ShowFrameOf, which picks a frame by frameIndex_, or the whole picture where no
 * frames were cut; ShowPicture then stores it, fits the bounds and tells the presenter. Frames
 * come from CutFrameStrip by way of preprocess, called by the picture setters and by a tick that
 * finds framesReady_ unset. Cutting measures against FrameSize and framesCount_, so both must be
 * right by then.
 */
#include "skin/skin_button.h"

#include <algorithm>

#include "platform/dialogs.h"

namespace vorn {
namespace {

constexpr std::uint32_t kColourBits = 0x00FFFFFFu;

// With a count of 1 a strip would be the frame itself, so it does not count as one. The product is
// taken in long long because count times height can exceed an int.
bool IsStripOf(Size picture, Size frame, unsigned framesCount) {
    return framesCount > 1 && picture.width == frame.width &&
           static_cast<long long>(picture.height) == static_cast<long long>(framesCount) * frame.height;
}

}  // namespace

FrameCut CutFrameStrip(const Image& picture, Size buttonSize, unsigned framesCount) {
    FrameCut cut;
    if (picture.Empty() || picture.Dimensions() == buttonSize) return cut;
    const int width = buttonSize.width;
    const int height = buttonSize.height;
    if (framesCount == 0 || height <= 0 || picture.Width() != width ||
        static_cast<long long>(picture.Height()) != static_cast<long long>(framesCount) * height) {
        cut.kind = FrameCut::Kind::Mismatch;
        return cut;
    }
    cut.kind = FrameCut::Kind::Frames;
    cut.frames.reserve(framesCount);
    cut.frames.push_back(picture.Copy({0, 0, width, height}));
    // Each frame starts as the one before it, so the blocks must be applied in order. With
    // 0xFF102030 in frame 0 and 0x00010000 in block 1, frame 1 gets 0xFF112030; the mask keeps
    // block i from touching the alpha.
    for (unsigned i = 1; i < framesCount; ++i) {
        Image frame = cut.frames.back();
        for (int r = 0; r < height; ++r) {
            const std::uint32_t* block = picture.Row(static_cast<int>(i) * height + r);
            std::uint32_t* row = frame.Row(r);
            for (int c = 0; c < width; ++c) row[c] ^= block[c] & kColourBits;
        }
        cut.frames.push_back(std::move(frame));
    }
    return cut;
}

std::string DimensionMismatchText(const std::string& controlName) {
    return "Wymiarowości się nie zgadzają w \"" + controlName + "\".";
}

// Gives the picture's size, then the size a strip should have: a 182x2000 picture on a 182x52
// button with 45 frames gives "182x2000; 182x2340".
std::string DimensionMismatchCaption(Size pictureSize, Size buttonSize, unsigned framesCount) {
    const unsigned long long stripHeight = static_cast<unsigned long long>(framesCount) * buttonSize.height;
    return std::to_string(pictureSize.width) + "x" + std::to_string(pictureSize.height) + "; " +
           std::to_string(buttonSize.width) + "x" + std::to_string(stripHeight);
}

SkinButton::SkinButton(std::string name) : name_(std::move(name)) {}

void SkinButton::Changed() {
    if (presenter_) presenter_->ButtonChanged();
}

void SkinButton::SetBounds(Rect bounds) {
    bounds_ = bounds;
    // Bounds set from outside are the frame size from now on, even if a whole strip is still
    // shown.
    stripShown_ = false;
    Changed();
}

void SkinButton::SetAutoSize(bool on) {
    autoSize_ = on;
    FitToPicture();
    Changed();
}

Size SkinButton::FrameSize() const { return stripShown_ ? frameSize_ : bounds_.Dimensions(); }

void SkinButton::FitToPicture() {
    if (!autoSize_ || picture_.Empty()) return;
    // A strip shown whole (SetEnabled shows the pictures whole) makes the
    // button as tall as the strip; its frames stay of the size it had.
    const Size frame = FrameSize();
    // FrameSize had to be read before this line and the bounds change. A 182x2340 strip on a
    // 182x52 button with 45 frames sets the flag and keeps 182x52 as frame size; the next 182x52
    // frame clears it and shrinks the button back.
    stripShown_ = IsStripOf(picture_.Dimensions(), frame, framesCount_);
    frameSize_ = frame;
    bounds_.width = picture_.Width();
    bounds_.height = picture_.Height();
}

void SkinButton::SetPict(ImageButtonState state, const Image& picture) {
    Family& family = FamilyOf(state);
    family.picture = picture;
    // Cuts with the frame size and count of this moment; framesReady_ stays as it is.
    preprocess(picture, family.frames);
}

void SkinButton::ShowPicture(const Image& picture) {
    picture_ = picture;
    FitToPicture();
    // Told last, so that the presenter finds the new picture and bounds together.
    Changed();
}

void SkinButton::SetEnabled(bool enabled) {
    const ImageButtonState state = enabled ? ImageButtonState::ibUp : ImageButtonState::ibDisabled;
    // The presenter is called in here, while State() and Enabled() still give the old values.
    ShowPicture(FamilyOf(state).picture);
    state_ = state;
    enabled_ = enabled;
}

void SkinButton::SetFramesCount(unsigned count) {
    frameIndex_ = 0;
    if (count == 0) {
        // framesCount_ is never 0, since Tick divides by it. This path leaves framesReady_ alone,
        // so frames already cut stay in use.
        framesCount_ = 1;
        return;
    }
    framesCount_ = count;
    framesReady_ = false;
}

void SkinButton::SetInterval(unsigned milliseconds) {
    interval_ = milliseconds;
    if (presenter_) presenter_->IntervalChanged(milliseconds);
}

void SkinButton::preprocess(const Image& picture, std::vector<Image>& frames) {
    // Cleared first: for a still picture or a mismatch the list stays empty, which makes
    // ShowFrameOf show the picture whole.
    frames.clear();
    const Size frame = FrameSize();
    FrameCut cut = CutFrameStrip(picture, frame, framesCount_);
    if (cut.kind == FrameCut::Kind::Mismatch) {
        platform::dialogs().MessageBox(DimensionMismatchText(name_),
                                       DimensionMismatchCaption(picture.Dimensions(), frame, framesCount_),
                                       platform::Icon::None);
        return;
    }
    frames = std::move(cut.frames);
}

void SkinButton::Tick() {
    if (!framesReady_) {
        // Set before cutting, so that a tick arriving while a message box is open does not start
        // over. Later ticks do not report the same mismatch again.
        framesReady_ = true;
        for (ImageButtonState state :
             {ImageButtonState::ibOver, ImageButtonState::ibDown, ImageButtonState::ibUp, ImageButtonState::ibDisabled}) {
            Family& family = FamilyOf(state);
            preprocess(family.picture, family.frames);
        }
    }
    ShowFrameOf(state_);
    // Advanced after showing, so frame 0 comes first; with 45 frames, 44 is followed by 0. The
    // index is shared by the four states, so a change of state goes on from the same position.
    frameIndex_ = (frameIndex_ + 1) % framesCount_;
}

void SkinButton::ShowFrameOf(ImageButtonState state) {
    const Family& family = FamilyOf(state);
    // A list cut for an earlier, smaller FramesCount shows its last frame.
    if (family.frames.empty())
        ShowPicture(family.picture);
    else
        ShowPicture(family.frames[std::min<std::size_t>(frameIndex_, family.frames.size() - 1)]);
}

void SkinButton::MouseDown(MouseButton button) {
    if (!enabled_) return;  // a disabled button takes no press
    const bool left = button == MouseButton::Left;
    if (left) {
        ShowFrameOf(ImageButtonState::ibDown);
        pressed_ = true;
        state_ = ImageButtonState::ibDown;
    }
    // A press of another button during a left press disarms the click.
    clickArmed_ = left;
}

void SkinButton::MouseUp(MouseButton button, bool over) {
    if (!enabled_ && !pressed_) return;  // only a press begun while enabled ends here
    const bool left = button == MouseButton::Left;
    if (left && clickArmed_) {
        // Disarmed before the call, so a release handled inside onClick cannot fire it twice.
        clickArmed_ = false;
        if (over && onClick) onClick();
    }
    // enabled_ is read again because onClick may have disabled the button, whose disabled picture
    // must then stay. The state becomes ibUp even with the pointer over the button; ibOver returns
    // at the next MouseEnter.
    if (left && enabled_) {
        ShowFrameOf(ImageButtonState::ibUp);
        state_ = ImageButtonState::ibUp;
    }
    pressed_ = false;
}

void SkinButton::MouseEnter() {
    if (enabled_ && !pressed_) {
        ShowFrameOf(ImageButtonState::ibOver);
        state_ = ImageButtonState::ibOver;
    }
}

void SkinButton::MouseLeave() {
    // During a press the pressed picture stays, even with the pointer outside, until MouseUp.
    if (enabled_ && !pressed_) {
        ShowFrameOf(ImageButtonState::ibUp);
        state_ = ImageButtonState::ibUp;
    }
}

}  // namespace vorn
