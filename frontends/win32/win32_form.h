#pragma once
// The launcher's form on Win32: presents the window core's controls in the
// foreground window and forwards the input to them, and does for the
// controller what only the system can (LauncherView). It decides nothing
// itself: the controller does.
//
// Painting composes the skin and, in the form's order, each visible control
// (a button's shown picture, a bar's composed picture, a label's caption in
// GDI) off screen, and copies the repainted area to the window at once. The
// pointer goes to the top-most image button under it; a press keeps going to
// the button it began on until its release, as a toolkit's grab does.
#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "frontends/win32/foreground_frame.h"
#include "frontends/win32/gdi_text.h"
#include "frontends/win32/skin_windows.h"
#include "window/form_controls.h"
#include "window/launcher_controller.h"

namespace vorn::win32 {

class Win32Form : public ForegroundEvents, public LauncherView {
public:
    // Makes the foreground of `windows` for the form, with `skin` its
    // background; shown by SkinWindows::ShowForeground.
    Win32Form(SkinWindows& windows, FormControls& controls, const Image& skin);
    ~Win32Form() override;
    Win32Form(const Win32Form&) = delete;
    Win32Form& operator=(const Win32Form&) = delete;

    // The controller whose handlers the buttons' clicks call (set before the
    // first input arrives).
    void SetController(LauncherController* controller);
    // Cuts the foreground to the controller's region and takes its drag mask.
    void ApplyShape(const LauncherController& controller);

    // ForegroundEvents
    void Paint(HDC dc, const RECT& area) override;
    void MouseMove(POINT at) override;
    void MouseLeave() override;
    void MouseDown(POINT at, MouseButton button) override;
    void MouseUp(POINT at, MouseButton button) override;
    void Timer(UINT_PTR id) override;
    void Key(WPARAM key) override;
    void CloseAsked() override;

    // LauncherView
    void Minimise() override;
    void CloseWindows() override;
    void OpenAddress(const std::string& address) override;
    bool StartProgram(const std::filesystem::path& program, const std::filesystem::path& folder,
                      std::string& reason) override;
    void WaitServingWindowThread(const std::function<void()>& wait) override;
    std::unique_ptr<TaskbarProgress> CreateTaskbar() override;

private:
    // Tells the form what one control's core says changed.
    class ControlPresenter;

    void Repaint(const Rect& area);
    void DrawLabel(const SkinLabel& label, const RECT& clip);
    // The index in controls_ of the top-most visible image button at `at`.
    std::optional<std::size_t> ButtonAt(POINT at) const;
    SkinButton* ButtonOf(std::optional<std::size_t> index) const;
    void Hover(std::optional<std::size_t> index);

    SkinWindows& windows_;
    FormControls& controls_;
    LauncherController* controller_ = nullptr;
    ForegroundFrame frame_;
    LabelFonts fonts_;
    std::deque<ControlPresenter> presenters_;
    std::optional<std::size_t> hovered_;
    std::optional<std::size_t> pressed_;
};

}  // namespace vorn::win32
