#pragma once
// The launcher's two windows on Win32.
//
//   the backdrop: a layered popup showing the premultiplied skin with its
//                 per-pixel alpha (UpdateLayeredWindow, once); it owns the
//                 taskbar button;
//   the foreground: a popup owned by the backdrop (so the system keeps it
//                 above the backdrop, hides it while the backdrop is minimised
//                 and gives it no taskbar button of its own), cut by a window
//                 region to its controls, over the backdrop.
//
// A press on the backdrop, or on a drag area of the foreground's mask, is a
// press on a caption: the system moves that window, and the other follows.
// The foreground paints and forwards its input through ForegroundEvents.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "frontends/win32/dib.h"
#include "skin/skin_button.h"
#include "skin/skin_shape.h"

namespace vorn::win32 {

// What the windows hand on; everything runs on the window thread.
class ForegroundEvents {
public:
    virtual ~ForegroundEvents() = default;
    // Draws the client area `area` of the foreground into `dc`.
    virtual void Paint(HDC dc, const RECT& area) = 0;
    virtual void MouseMove(POINT at) = 0;
    virtual void MouseLeave() = 0;
    virtual void MouseDown(POINT at, MouseButton button) = 0;
    virtual void MouseUp(POINT at, MouseButton button) = 0;
    virtual void Timer(UINT_PTR id) = 0;
    virtual void Key(WPARAM key) = 0;
    // The player closed the launcher by the system's means (Alt+F4, the
    // taskbar's menu): it ends normally.
    virtual void CloseAsked() = 0;
};

// A picture of premultiplied BGRA words, rows from the top.
struct PremultipliedPixels {
    int width = 0;
    int height = 0;
    std::span<const std::uint32_t> bgra;
};

class SkinWindows {
public:
    // Makes the backdrop with `skin`, centred on the primary work area, and
    // shows it.
    SkinWindows(const std::wstring& caption, PremultipliedPixels skin);
    ~SkinWindows();
    SkinWindows(const SkinWindows&) = delete;
    SkinWindows& operator=(const SkinWindows&) = delete;

    // Makes the foreground over the backdrop, with `events` told of its
    // paints and input (and of the keys and close requests of both windows);
    // shown by ShowForeground.
    void CreateForeground(int width, int height, ForegroundEvents& events);
    void ShowForeground();
    // The foreground's region (the window takes it over).
    void SetForegroundRegion(HRGN region);
    // Where a press on the foreground drags the windows.
    void SetDragMask(PixelMask mask);
    void Invalidate(const RECT& area);
    void InvalidateAll();
    void Minimise();
    // Later starts of the launcher in this game folder bring these windows
    // forward (restored when minimised).
    void ComeForwardOnRequest();
    // The caption of both windows (the backdrop's names its taskbar button).
    void SetCaption(const std::u16string& caption);

    HWND Backdrop() const { return backdrop_; }
    HWND Foreground() const { return foreground_; }

private:
    static LRESULT CALLBACK BackdropProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK ForegroundProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT Backdrop(UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT Foreground(UINT message, WPARAM wparam, LPARAM lparam);
    bool IsDragArea(POINT client) const;
    // Brings `other` to this window's top-left corner.
    static void Follow(HWND self, HWND other);

    ForegroundEvents* events_ = nullptr;
    std::wstring caption_;
    HWND backdrop_ = nullptr;
    HWND foreground_ = nullptr;
    PixelMask mask_;
    // Whether the most recent hit test of either window was on a drag area
    // of the foreground: only then does a move of the foreground move the
    // backdrop (the backdrop's own moves move the foreground).
    bool dragHit_ = false;
    bool trackingLeave_ = false;
};

}  // namespace vorn::win32
