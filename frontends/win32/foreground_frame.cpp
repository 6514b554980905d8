/*
 * Composes the window's picture off screen and copies finished areas to the window. The
 * constructor lays the skin over white once and keeps the result in skin_, which stays unchanged
 * afterwards. Restore copies an area of it back to the canvas, Draw blends a picture on top, and
 * Show brings the area to the window. An area needs Restore before a translucent picture is drawn
 * there again, or the new one blends with the old.
 */
#include "frontends/win32/foreground_frame.h"

#include <algorithm>

namespace vorn::win32 {
namespace {

// dst over which premultiplied (c, a) falls: c + dst * (255 - a) / 255.
std::uint32_t Over(std::uint32_t source, std::uint32_t target) {
    const unsigned a = AlphaOf(source);
    if (a == 255) return source;
    if (a == 0 && (source & 0x00FFFFFFu) == 0) return target;
    const unsigned rest = 255 - a;
    // With colour 100 and alpha 128 over 255, the result is 100 + 127 = 227. The limit of 255
    // keeps a sum that is too large out of the neighbouring channel.
    auto channel = [&](unsigned s, unsigned t) { return std::min(255u, s + MulDiv255(t, rest)); };
    return Argb(255, channel(RedOf(source), RedOf(target)), channel(GreenOf(source), GreenOf(target)),
                channel(BlueOf(source), BlueOf(target)));
}

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Areas that do not meet become empty instead of negative: left 20 and right 10 give right 20,
    // and the loops over them do nothing.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

}  // namespace

ForegroundFrame::ForegroundFrame(const Image& skin)
    : canvas_(skin.Width(), skin.Height()), skin_(skin.Width(), skin.Height(), AlphaKind::Opaque, 0xFFFFFFFFu) {
    const Image premultiplied = Premultiplied(skin);
    for (int y = 0; y < skin.Height(); ++y) {
        const std::uint32_t* from = premultiplied.Row(y);
        std::uint32_t* to = skin_.Row(y);
        // Without an alpha channel the top byte says nothing about opacity, so it is set to 255
        // and the skin covers the white fully.
        for (int x = 0; x < skin.Width(); ++x) to[x] = Over(skin.HasAlpha() ? from[x] : from[x] | 0xFF000000u, to[x]);
    }
    Restore({0, 0, skin.Width(), skin.Height()});
}

void ForegroundFrame::Restore(const RECT& area) {
    const RECT r = Intersect(area, {0, 0, canvas_.Width(), canvas_.Height()});
    for (int y = r.top; y < r.bottom; ++y) std::copy(skin_.Row(y) + r.left, skin_.Row(y) + r.right, canvas_.Row(y) + r.left);
}

void ForegroundFrame::Draw(const Image& picture, Point at, const RECT& clip) {
    const RECT r = Intersect(Intersect(clip, {at.x, at.y, at.x + picture.Width(), at.y + picture.Height()}),
                             {0, 0, canvas_.Width(), canvas_.Height()});
    const bool opaque = !picture.HasAlpha();
    const bool straight = picture.Alpha() == AlphaKind::Straight;
    for (int y = r.top; y < r.bottom; ++y) {
        // For a picture at x = -5 the visible part starts at canvas column 0, which is column 5 of
        // the picture.
        const std::uint32_t* from = picture.Row(y - at.y) + (r.left - at.x);
        std::uint32_t* to = canvas_.Row(y) + r.left;
        for (int x = 0; x < r.right - r.left; ++x) {
            std::uint32_t p = from[x];
            if (opaque) {
                to[x] = p | 0xFF000000u;
                continue;
            }
            if (straight) {
                const unsigned a = AlphaOf(p);
                // Over expects premultiplied colours; the product goes into a local copy, so the
                // picture itself stays as it was.
                p = Argb(a, MulDiv255(RedOf(p), a), MulDiv255(GreenOf(p), a), MulDiv255(BlueOf(p), a));
            }
            to[x] = Over(p, to[x]);
        }
    }
}

void ForegroundFrame::Show(HDC window, const RECT& area) {
    ::BitBlt(window, area.left, area.top, area.right - area.left, area.bottom - area.top, canvas_.Dc(), area.left,
             area.top, SRCCOPY);
}

}  // namespace vorn::win32
