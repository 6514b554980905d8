#pragma once
// The foreground window's picture, composed off screen: the skin drawn over
// white (the window's colour), and on it what each control shows. A paint
// restores the skin in the area it repaints, draws the controls there and
// copies the area to the window in one go, so that nothing flickers.
#include <windows.h>

#include "frontends/win32/dib.h"
#include "skin/image.h"

namespace vorn::win32 {

class ForegroundFrame {
public:
    explicit ForegroundFrame(const Image& skin);

    Dib& Canvas() { return canvas_; }
    // The skin alone, again, in `area`.
    void Restore(const RECT& area);
    // `picture` with its top-left corner at `at`, blended by its alpha
    // (straight or premultiplied; an opaque one covers), inside `clip` only.
    void Draw(const Image& picture, Point at, const RECT& clip);
    // `area` of the canvas onto the window's device context.
    void Show(HDC window, const RECT& area);

private:
    Dib canvas_;
    Image skin_;  // premultiplied over white: opaque
};

}  // namespace vorn::win32
