/*
 * Shows the skin as two windows kept at one position: a layered backdrop that holds the picture
 * with its transparency, and a foreground, owned by it, that is painted on request and takes the
 * mouse. The window procedures find their object through the window's user data and pass input,
 * painting and close requests to the ForegroundEvents given to CreateForeground. When one window
 * is dragged, Follow brings the other along, and dragHit_ records whether the foreground was the
 * one taken hold of. The constructor makes and shows the backdrop; CreateForeground must come
 * before ShowForeground.
 */
#include "frontends/win32/skin_windows.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/win32/come_forward.h"

namespace vorn::win32 {
namespace {

constexpr const wchar_t* kBackdropClass = L"VornBackdrop";
constexpr const wchar_t* kForegroundClass = L"VornForeground";

// Registering a name twice fails, so a class this process already has is left as it is, and a
// second SkinWindows can be made.
void RegisterClassOnce(const wchar_t* name, WNDPROC procedure) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (::GetClassInfoExW(instance, name, &existing)) return;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // The launcher's own icon (resource 1 of the executable), where it has one.
    windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.lpszClassName = name;
    if (!::RegisterClassExW(&windowClass)) throw std::runtime_error("RegisterClassEx");
}

// Finds the object behind a window. CreateWindowExW's last argument arrives with WM_NCCREATE and
// is stored in the window's user data for later messages; a message that comes before it gets
// null.
template <typename Self>
Self* Owner(HWND window, UINT message, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<Self*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        return self;
    }
    return reinterpret_cast<Self*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The work area leaves out the taskbar; the whole screen stands in if the monitor cannot be asked.
// For an area of 1920 by 1040 at the origin, an 800 by 600 skin goes to 560, 220.
POINT CentredOnWorkArea(int width, int height) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT area{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    if (::GetMonitorInfoW(::MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor)) area = monitor.rcWork;
    return {area.left + (area.right - area.left - width) / 2, area.top + (area.bottom - area.top - height) / 2};
}

MouseButton ButtonOf(UINT message) {
    switch (message) {
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: return MouseButton::Right;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: return MouseButton::Middle;
    default: return MouseButton::Left;
    }
}

}  // namespace

SkinWindows::SkinWindows(const std::wstring& caption, PremultipliedPixels skin) : caption_(caption) {
    RegisterClassOnce(kBackdropClass, &BackdropProcedure);
    RegisterClassOnce(kForegroundClass, &ForegroundProcedure);
    POINT at = CentredOnWorkArea(skin.width, skin.height);
    // The layered style allows transparency per pixel, and the app-window style gives the launcher
    // its taskbar button. `this` is what Owner picks up in WM_NCCREATE.
    backdrop_ = ::CreateWindowExW(WS_EX_LAYERED | WS_EX_APPWINDOW, kBackdropClass, caption_.c_str(),
                                  WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, at.x, at.y, skin.width, skin.height,
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!backdrop_) throw std::runtime_error("CreateWindowEx");

    // The picture, once: the system keeps it for the window's whole life.
    Dib picture(skin.width, skin.height);
    // The smaller of the two sizes bounds the copy, so it neither reads past the skin's pixels nor
    // writes past the bitmap's.
    std::copy(skin.bgra.begin(), skin.bgra.begin() + std::min(skin.bgra.size(), picture.Pixels().size()),
              picture.Pixels().begin());
    SIZE size{skin.width, skin.height};
    POINT origin{0, 0};
    // A constant alpha of 255 leaves the pixels' own alpha in charge. AC_SRC_ALPHA expects
    // premultiplied colours: white at alpha 0x80 must be stored as 0x80808080, not 0x80FFFFFF.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    const HDC screen = ::GetDC(nullptr);
    ::UpdateLayeredWindow(backdrop_, screen, &at, &size, picture.Dc(), &origin, 0, &blend, ULW_ALPHA);
    ::ReleaseDC(nullptr, screen);
    ::ShowWindow(backdrop_, SW_SHOWNORMAL);
}

SkinWindows::~SkinWindows() {
    // Destroying an owner destroys the windows it owns too, so the foreground goes first, while
    // its handle is still valid.
    if (foreground_) ::DestroyWindow(foreground_);
    if (backdrop_) ::DestroyWindow(backdrop_);
}

void SkinWindows::CreateForeground(int width, int height, ForegroundEvents& events) {
    // Only the address is kept: the caller must keep the object alive while messages are still
    // dispatched to these windows.
    events_ = &events;
    RECT place{};
    ::GetWindowRect(backdrop_, &place);
    // With the backdrop as its owner, the foreground stays above it and gets no taskbar button of
    // its own.
    foreground_ = ::CreateWindowExW(0, kForegroundClass, caption_.c_str(), WS_POPUP | WS_SYSMENU, place.left,
                                    place.top, width, height, backdrop_, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!foreground_) throw std::runtime_error("CreateWindowEx");
}

void SkinWindows::ShowForeground() {
    ::ShowWindow(foreground_, SW_SHOWNORMAL);
    ::UpdateWindow(foreground_);
}

// Once the call succeeds the system owns the region, and the caller must not delete or reuse it.
void SkinWindows::SetForegroundRegion(HRGN region) { ::SetWindowRgn(foreground_, region, TRUE); }

void SkinWindows::SetDragMask(PixelMask mask) { mask_ = std::move(mask); }

void SkinWindows::Invalidate(const RECT& area) {
    if (foreground_) ::InvalidateRect(foreground_, &area, FALSE);
}

void SkinWindows::InvalidateAll() {
    if (foreground_) ::InvalidateRect(foreground_, nullptr, FALSE);
}

// Minimising the owner hides the foreground with it.
void SkinWindows::Minimise() { ::ShowWindow(backdrop_, SW_MINIMIZE); }

void SkinWindows::ComeForwardOnRequest() { platform::win32::PublishComeForwardWindow(backdrop_); }

void SkinWindows::SetCaption(const std::u16string& caption) {
    // Both character types are 16 bits wide on Windows, so the units are copied one for one.
    caption_.assign(caption.begin(), caption.end());
    for (HWND window : {backdrop_, foreground_})
        if (window) ::SetWindowTextW(window, caption_.c_str());
}

bool SkinWindows::IsDragArea(POINT client) const { return vorn::IsDragArea(mask_, {client.x, client.y}); }

// Moves `other` to the position of `self`. The move sends WM_MOVE to `other`, whose handler may
// call back here with the windows swapped; the test for equal positions ends that exchange.
void SkinWindows::Follow(HWND self, HWND other) {
    RECT place{};
    if (!other || !::GetWindowRect(self, &place)) return;
    RECT there{};
    if (::GetWindowRect(other, &there) && there.left == place.left && there.top == place.top) return;
    ::SetWindowPos(other, HWND_TOP, place.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

LRESULT CALLBACK SkinWindows::BackdropProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    SkinWindows* self = Owner<SkinWindows>(window, message, lparam);
    // While CreateWindowExW is still running, backdrop_ is null, so the creation messages get the
    // system's default handling.
    if (!self || !self->backdrop_) return ::DefWindowProcW(window, message, wparam, lparam);
    return self->Backdrop(message, wparam, lparam);
}

LRESULT CALLBACK SkinWindows::ForegroundProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    SkinWindows* self = Owner<SkinWindows>(window, message, lparam);
    if (!self || !self->foreground_) return ::DefWindowProcW(window, message, wparam, lparam);
    return self->Foreground(message, wparam, lparam);
}

LRESULT SkinWindows::Backdrop(UINT message, WPARAM wparam, LPARAM lparam) {
    // The message's number comes from a call, so it is compared here and not as a case below.
    if (message == platform::win32::ComeForwardMessage()) {
        platform::win32::ComeForward(backdrop_);  // the foreground, owned by it, comes along above it
        if (foreground_) ::SetWindowPos(foreground_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return 0;
    }
    switch (message) {
    case WM_NCHITTEST:
        // A disabled window offers nothing to take hold of, so it cannot be dragged.
        if (!::IsWindowEnabled(backdrop_)) return HTNOWHERE;
        // The backdrop leads this drag: with the flag cleared, the foreground's own WM_MOVE does
        // not try to move the backdrop in turn.
        dragHit_ = false;
        return HTCAPTION;  // anywhere on the visible skin
    case WM_MOVE:
        if (::IsWindowEnabled(backdrop_)) Follow(backdrop_, foreground_);
        return 0;
    case WM_KEYDOWN:  // the keys mean the same on either window
        if (events_) events_->Key(wparam);
        return 0;
    case WM_CLOSE:
        // The backdrop is on screen before CreateForeground supplies the events; a close in that
        // time ends the message loop directly. Neither way reaches the default handling, which
        // would destroy the window.
        if (events_)
            events_->CloseAsked();
        else
            ::PostQuitMessage(0);
        return 0;
    default: break;
    }
    return ::DefWindowProcW(backdrop_, message, wparam, lparam);
}

LRESULT SkinWindows::Foreground(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_NCHITTEST: {
        if (!::IsWindowEnabled(foreground_)) return HTNOWHERE;
        POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        ::ScreenToClient(foreground_, &at);
        // Hit tests come in screen coordinates, while the mask is looked up in client ones.
        // Answering HTCAPTION lets the system run the drag; elsewhere HTCLIENT lets the mouse
        // messages below arrive.
        dragHit_ = IsDragArea(at);
        return dragHit_ ? HTCAPTION : HTCLIENT;
    }
    case WM_MOVE:
        // Without the flag, a move that came from the backdrop would be answered with one back to
        // it.
        if (::IsWindowEnabled(foreground_) && dragHit_) Follow(foreground_, backdrop_);
        return 0;
    case WM_ERASEBKGND: return 1;  // every pixel is painted
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = ::BeginPaint(foreground_, &paint);
        events_->Paint(dc, paint.rcPaint);
        ::EndPaint(foreground_, &paint);
        return 0;
    }
    case WM_MOUSEMOVE:
        // A leave request is good for one WM_MOUSELEAVE, so it is made again on the first move
        // after each leave. If it fails, the flag stays false and the next move retries.
        if (!trackingLeave_) {
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, foreground_, 0};
            trackingLeave_ = ::TrackMouseEvent(&track) != 0;
        }
        events_->MouseMove({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        return 0;
    case WM_MOUSELEAVE:
        trackingLeave_ = false;
        events_->MouseLeave();
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        // The release comes here too, wherever the pointer is by then.
        ::SetCapture(foreground_);
        events_->MouseDown({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}, ButtonOf(message));
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        // wparam holds the buttons still down. With left and right pressed, releasing the right
        // one keeps the capture, so the left one's release arrives here as well.
        if (!(wparam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) ::ReleaseCapture();
        events_->MouseUp({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}, ButtonOf(message));
        return 0;
    case WM_TIMER: events_->Timer(wparam); return 0;
    case WM_KEYDOWN: events_->Key(wparam); return 0;
    case WM_CLOSE: events_->CloseAsked(); return 0;
    default: break;
    }
    return ::DefWindowProcW(foreground_, message, wparam, lparam);
}

}  // namespace vorn::win32
