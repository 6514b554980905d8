#include "frontends/win32/win32_form.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "core/entry.h"
#include "frontends/win32/region.h"
#include "frontends/win32/shell.h"
#include "platform/win32/gui/taskbar.h"
#include "platform/win32/gui/window_thread.h"
#include "window/window_failures.h"

namespace vorn::win32 {
namespace {

RECT ToRect(const Rect& r) { return {r.x, r.y, r.Right(), r.Bottom()}; }

bool Intersects(const Rect& r, const RECT& area) {
    return !r.Empty() && r.x < area.right && r.Right() > area.left && r.y < area.bottom && r.Bottom() > area.top;
}

Rect Union(const Rect& a, const Rect& b) {
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    return {left, top, std::max(a.Right(), b.Right()) - left, std::max(a.Bottom(), b.Bottom()) - top};
}

bool IsVisible(const FormControl& control) { return control.label ? control.label->Visible() : control.visible; }

Rect BoundsOf(const FormControl& control) {
    if (control.button) return control.button->Bounds();
    if (control.bar) return control.bar->Bounds();
    return control.layout->bounds;
}

}  // namespace

class Win32Form::ControlPresenter : public SkinButton::Presenter,
                                    public SkinProgressBar::Presenter,
                                    public SkinLabel::Presenter {
public:
    ControlPresenter(Win32Form& form, std::size_t index) : form_(form), index_(index), shown_(Bounds()) {}

    void ButtonChanged() override { Changed(); }
    void BarChanged() override { Changed(); }
    void LabelChanged() override { Changed(); }
    void IntervalChanged(unsigned milliseconds) override {
        ::SetTimer(form_.windows_.Foreground(), TimerId(), milliseconds, nullptr);
    }

    UINT_PTR TimerId() const { return index_ + 1; }

private:
    Rect Bounds() const { return BoundsOf(form_.controls_.All()[index_]); }
    // Where the control was and where it is now.
    void Changed() {
        const Rect now = Bounds();
        form_.Repaint(Union(shown_, now));
        shown_ = now;
    }

    Win32Form& form_;
    std::size_t index_;
    Rect shown_;
};

Win32Form::Win32Form(SkinWindows& windows, FormControls& controls, const Image& skin)
    : windows_(windows), controls_(controls), frame_(skin) {
    const Size client = controls_.Layout().client;
    windows_.CreateForeground(client.width, client.height, *this);
    const auto& all = controls_.All();
    for (std::size_t i = 0; i < all.size(); ++i) {
        ControlPresenter& presenter = presenters_.emplace_back(*this, i);
        if (all[i].button) {
            all[i].button->SetPresenter(&presenter);
            // The animation runs for as long as the button exists.
            presenter.IntervalChanged(all[i].button->Interval());
        } else if (all[i].bar) {
            all[i].bar->SetPresenter(&presenter);
        } else if (all[i].label) {
            all[i].label->SetPresenter(&presenter);
        }
    }
}

Win32Form::~Win32Form() {
    for (const FormControl& control : controls_.All()) {
        if (control.button) control.button->SetPresenter(nullptr);
        if (control.bar) control.bar->SetPresenter(nullptr);
        if (control.label) control.label->SetPresenter(nullptr);
    }
    for (const ControlPresenter& presenter : presenters_) ::KillTimer(windows_.Foreground(), presenter.TimerId());
}

void Win32Form::SetController(LauncherController* controller) {
    controller_ = controller;
    if (!controller_) return;
    for (const FormControl& control : controls_.All())
        if (control.button && !control.layout->onClick.empty()) {
            auto handler = controller_->HandlerNamed(control.layout->onClick);
            control.button->onClick = [handler] { Guarded(handler); };
        }
}

void Win32Form::ApplyShape(const LauncherController& controller) {
    windows_.SetForegroundRegion(RegionFromMask(controller.WindowRegion()));
    windows_.SetDragMask(controller.DragMask());
    windows_.InvalidateAll();
}

void Win32Form::Repaint(const Rect& area) {
    if (!area.Empty()) windows_.Invalidate(ToRect(area));
}

void Win32Form::Paint(HDC dc, const RECT& area) {
    frame_.Restore(area);
    for (const FormControl& control : controls_.All()) {
        if (!IsVisible(control) || !Intersects(BoundsOf(control), area)) continue;
        if (control.button) {
            const Rect b = control.button->Bounds();
            frame_.Draw(control.button->Picture(), {b.x, b.y}, area);
        } else if (control.bar) {
            const Rect b = control.bar->Bounds();
            frame_.Draw(control.bar->Buffer(), {b.x, b.y}, area);
        } else if (control.label) {
            DrawLabel(*control.label, area);
        }
    }
    frame_.Show(dc, area);
}

void Win32Form::DrawLabel(const SkinLabel& label, const RECT& clip) {
    const ControlLayout& layout = label.Layout();
    LabelStyle style;
    const std::u16string face = label.FontFace().empty() ? FromUtf8(layout.font.family) : label.FontFace();
    style.face.assign(face.begin(), face.end());
    style.pixelHeight = layout.font.pixelHeight > 0 ? layout.font.pixelHeight : 11;
    if (layout.font.colour) style.colour = RGB((*layout.font.colour)[0], (*layout.font.colour)[1], (*layout.font.colour)[2]);
    style.alignment = layout.alignRight ? TextAlignment::Right : TextAlignment::Left;
    const HDC dc = frame_.Canvas().Dc();
    const int saved = ::SaveDC(dc);
    ::IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    fonts_.Draw(dc, ToRect(layout.bounds), label.Caption(), style);
    ::RestoreDC(dc, saved);
}

std::optional<std::size_t> Win32Form::ButtonAt(POINT at) const {
    const auto& all = controls_.All();
    for (std::size_t i = all.size(); i-- > 0;)
        if (all[i].button && all[i].visible && all[i].button->Bounds().Contains({at.x, at.y})) return i;
    return std::nullopt;
}

SkinButton* Win32Form::ButtonOf(std::optional<std::size_t> index) const {
    return index ? controls_.All()[*index].button : nullptr;
}

void Win32Form::Hover(std::optional<std::size_t> index) {
    if (index == hovered_) return;
    if (SkinButton* left = ButtonOf(hovered_)) left->MouseLeave();
    hovered_ = index;
    if (SkinButton* entered = ButtonOf(hovered_)) entered->MouseEnter();
}

void Win32Form::MouseMove(POINT at) {
    // While a press lasts, the pointer belongs to its button: leaving and
    // entering are told as the pointer crosses that button only.
    if (pressed_) {
        const bool over = ButtonOf(pressed_)->Bounds().Contains({at.x, at.y});
        Hover(over ? pressed_ : std::nullopt);
        return;
    }
    Hover(ButtonAt(at));
}

void Win32Form::MouseLeave() {
    if (!pressed_) Hover(std::nullopt);
}

void Win32Form::MouseDown(POINT at, MouseButton button) {
    const auto target = ButtonAt(at);
    Hover(target);
    if (!target) return;
    if (!pressed_) pressed_ = target;
    ButtonOf(pressed_)->MouseDown(button);
}

void Win32Form::MouseUp(POINT at, MouseButton button) {
    const auto target = pressed_;
    pressed_.reset();
    if (SkinButton* released = ButtonOf(target)) released->MouseUp(button, released->Bounds().Contains({at.x, at.y}));
    Hover(ButtonAt(at));
}

void Win32Form::Timer(UINT_PTR id) {
    const auto& all = controls_.All();
    if (id >= 1 && id <= all.size() && all[id - 1].button) all[id - 1].button->Tick();
}

void Win32Form::Key(WPARAM key) {
    // Enter starts the game once Start can be pressed, as a click on it does.
    if (key != VK_RETURN || !controller_) return;
    if (const FormControl* start = controls_.Find("StartBtn"); start && start->button && start->button->Enabled())
        Guarded([this] { controller_->StartBtnClick(); });
}

void Win32Form::CloseAsked() { CloseWindows(); }

void Win32Form::Minimise() { windows_.Minimise(); }

void Win32Form::CloseWindows() { ::PostQuitMessage(0); }

void Win32Form::OpenAddress(const std::string& address) { OpenWebAddress(address); }

bool Win32Form::StartProgram(const std::filesystem::path& program, const std::filesystem::path& folder,
                             std::string& reason) {
    const auto error = win32::StartProgram(program, folder);
    if (!error) return true;
    reason = ErrorText(*error);
    return false;
}

void Win32Form::WaitServingWindowThread(const std::function<void()>& wait) {
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    const DWORD windowThread = ::GetCurrentThreadId();
    std::thread waiter([&] {
        try {
            wait();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        ::PostThreadMessageW(windowThread, WM_NULL, 0, 0);  // wakes the wait below
    });
    platform::win32::ServeMessagesUntil([&] { return done.load(); });
    waiter.join();
    if (failure) std::rethrow_exception(failure);
}

std::unique_ptr<TaskbarProgress> Win32Form::CreateTaskbar() {
    return platform::win32::CreateTaskbarProgress(windows_.Backdrop());
}

}  // namespace vorn::win32
