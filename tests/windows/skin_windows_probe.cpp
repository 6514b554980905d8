// Drives the Win32 skin windows with a made-up skin, for the window test
// (skin_windows_test.sh), which clicks, drags and looks at it on an X server:
//   a 980 x 600 skin whose corners are transparent (alpha 0) and whose left
//   and right edges are half transparent; the foreground cut to a "label"
//   (a drag area, with an Arabic and a Latin caption in the private font) and
//   a "button" (a click on it ends the probe with status 0); Escape ends it
//   with 3. Both windows' places are printed at
//   the start and at the end.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontends/win32/gdi_text.h"
#include "frontends/win32/region.h"
#include "frontends/win32/skin_windows.h"
#include "platform/win32/gui/taskbar.h"

namespace {

using vorn::MouseButton;

// kCorner is both the side of the transparent corner squares and the width of the half transparent
// bands.
constexpr int kWidth = 980, kHeight = 600, kCorner = 40;
// Left, top, right, bottom, with right and bottom outside: the button is 14 x 14 pixels.
constexpr RECT kLabel{236, 497, 713, 514}, kLatin{236, 465, 391, 477}, kButton{898, 58, 912, 72};

// Scales each colour by the alpha and packs blue into the lowest byte, as alpha blending of Win32
// bitmaps expects. With alpha 128, the colours 200, 120, 40 become 100, 60, 20, which gives
// 0x80143C64.
std::uint32_t Premultiplied(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) {
    auto mul = [a](std::uint8_t c) { return std::uint32_t(MulDiv(c, a, 255)); };
    return mul(b) | mul(g) << 8 | mul(r) << 16 | std::uint32_t(a) << 24;
}

std::vector<std::uint32_t> Skin() {
    std::vector<std::uint32_t> skin(std::size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool corner = (x < kCorner || x >= kWidth - kCorner) && (y < kCorner || y >= kHeight - kCorner);
            const bool edge = x < kCorner || x >= kWidth - kCorner;
            // A corner pixel also lies in an edge band, so the corner is asked first.
            skin[std::size_t(y) * kWidth + x] = corner ? 0 : Premultiplied(200, 120, 40, edge ? 128 : 255);
        }
    return skin;
}

bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Gets the foreground's events and ends the loop in main through PostQuitMessage, whose number
// becomes the exit status.
class Probe : public vorn::win32::ForegroundEvents {
public:
    // Keeps a reference, so the skin must outlive the probe.
    explicit Probe(const std::vector<std::uint32_t>& skin) : skin_(skin) {}

    // Draws the whole frame off screen whatever part is asked for, then copies it in one step, so
    // no half-drawn state shows.
    void Paint(HDC dc, const RECT&) override {
        vorn::win32::Dib frame(kWidth, kHeight);
        std::copy(skin_.begin(), skin_.end(), frame.Pixels().begin());
        const HBRUSH button = ::CreateSolidBrush(pressed_ ? RGB(255, 0, 0) : RGB(0, 255, 0));
        ::FillRect(frame.Dc(), &kButton, button);
        ::DeleteObject(button);
        vorn::win32::LabelStyle style{L"Cambria", 15, RGB(138, 136, 133)};
        fonts_.Draw(frame.Dc(), kLabel, u"\u062c\u0645\u064a\u0639 \u0627\u0644\u0645\u0644\u0641\u0627\u062a \u0645\u062d\u062f\u062b\u0629", style);
        style.pixelHeight = 11;
        fonts_.Draw(frame.Dc(), kLatin, u"All files are up to date", style);
        ::BitBlt(dc, 0, 0, kWidth, kHeight, frame.Dc(), 0, 0, SRCCOPY);
    }
    void MouseMove(POINT) override {}
    void MouseLeave() override {}
    void MouseDown(POINT at, MouseButton button) override {
        pressed_ = button == MouseButton::Left && Inside(kButton, at);
        // Repaints the button, which Paint fills red while pressed_ is set and green otherwise.
        if (windows) windows->Invalidate(kButton);
    }
    void MouseUp(POINT at, MouseButton button) override {
        // A click counts only when press and release both fall on the button; a press elsewhere
        // leaves pressed_ false.
        if (pressed_ && button == MouseButton::Left && Inside(kButton, at)) ::PostQuitMessage(0);
        pressed_ = false;
    }
    void Timer(UINT_PTR) override {}
    void Key(WPARAM key) override {
        if (key == VK_ESCAPE) ::PostQuitMessage(3);
    }
    // A status of its own, so the caller can tell closing from the button (0) and Escape (3).
    void CloseAsked() override { ::PostQuitMessage(4); }

    // Null until main sets it: the windows are made after the probe, so MouseDown checks it.
    vorn::win32::SkinWindows* windows = nullptr;

private:
    const std::vector<std::uint32_t>& skin_;
    vorn::win32::LabelFonts fonts_;
    bool pressed_ = false;
};

// Prints left, top, width and height. The flush matters when stdout is a pipe or file, where the
// line would otherwise stay in the buffer.
void Report(const char* name, HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    std::printf("%s %ld %ld %ld %ld\n", name, r.left, r.top, r.right - r.left, r.bottom - r.top);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: skin_windows_probe FONT.ttf\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    vorn::win32::PrivateFont privateFont(std::as_bytes(std::span(font)));
    // Declared before the taskbar object, so that one is released while COM is still up.
    platform::win32::ComApartment com;

    const std::vector<std::uint32_t> skin = Skin();
    Probe probe(skin);
    vorn::win32::SkinWindows windows(L"VORN", {kWidth, kHeight, skin});
    probe.windows = &windows;
    windows.CreateForeground(kWidth, kHeight, probe);
    // Turns edges into position and size: the button becomes 898, 58, 14, 14.
    auto rect = [](const RECT& r) { return vorn::Rect{r.left, r.top, r.right - r.left, r.bottom - r.top}; };
    vorn::PixelMask region({kWidth, kHeight});
    for (const RECT& r : {kLabel, kLatin, kButton}) region.Set(rect(r));
    windows.SetForegroundRegion(vorn::win32::RegionFromMask(region));
    // The button is in the region but not in the drag mask, so a press on it stays a click.
    windows.SetDragMask(vorn::BuildDragMask({kWidth, kHeight}, {rect(kLabel), rect(kLatin)}));
    windows.ShowForeground();
    auto taskbar = platform::win32::CreateTaskbarProgress(windows.Backdrop());
    // The probe goes on without a taskbar object; the progress is then left out.
    if (taskbar) taskbar->SetProgressValue(1, 2);
    Report("backdrop", windows.Backdrop());
    Report("foreground", windows.Foreground());
    std::printf("ready\n");
    std::fflush(stdout);

    MSG message;
    // Stands when GetMessageW fails, since only the quit message sets another status.
    int status = 1;
    while (true) {
        // Three outcomes despite the type: 0 for the quit message, -1 for an error, anything else
        // for a message to dispatch.
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            status = int(message.wParam);
            break;
        }
        if (got < 0) break;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // Quitting ends the loop but leaves the windows alive, so their places after a drag can still
    // be read.
    Report("backdrop", windows.Backdrop());
    Report("foreground", windows.Foreground());
    return status;
}
