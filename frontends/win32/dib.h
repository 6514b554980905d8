#pragma once
// A 32-bit top-down device-independent bitmap selected into a memory device
// context: the pixels the windows show, written directly and drawn on by GDI.
#include <windows.h>

#include <cstdint>
#include <span>

namespace vorn::win32 {

class Dib {
public:
    Dib(int width, int height);
    ~Dib();
    Dib(const Dib&) = delete;
    Dib& operator=(const Dib&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    HDC Dc() const { return dc_; }
    // Rows from the top, BGRA in each 32-bit word (blue in the low byte).
    std::uint32_t* Row(int y) { return pixels_ + std::size_t(y) * width_; }
    std::span<std::uint32_t> Pixels() { return {pixels_, std::size_t(width_) * height_}; }

private:
    int width_, height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    std::uint32_t* pixels_ = nullptr;
};

}  // namespace vorn::win32
