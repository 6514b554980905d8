/*
 * Makes a memory device context with a 32-bit bitmap selected into it, and frees both.
 */
#include "frontends/win32/dib.h"

#include <stdexcept>

namespace vorn::win32 {

Dib::Dib(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    dc_ = ::CreateCompatibleDC(nullptr);
    bitmap_ = ::CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dc_ || !bitmap_ || !bits) {
        // The destructor does not run when a constructor throws, so whatever was made is freed
        // here.
        if (bitmap_) ::DeleteObject(bitmap_);
        if (dc_) ::DeleteDC(dc_);
        throw std::runtime_error("CreateDIBSection");
    }
    pixels_ = static_cast<std::uint32_t*>(bits);
    // Kept for the destructor, which selects it back because a bitmap should not be deleted while
    // selected.
    previous_ = ::SelectObject(dc_, bitmap_);
}

Dib::~Dib() {
    ::SelectObject(dc_, previous_);
    ::DeleteObject(bitmap_);
    ::DeleteDC(dc_);
}

}  // namespace vorn::win32
