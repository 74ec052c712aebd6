// A borrowed view of a 24-bit bitmap as Cairo's RGB24 image surfaces hold it, so the image
// writers can take rows from a surface without linking Cairo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vintrel {

// One 32-bit word per pixel holding 0x00RRGGBB in native byte order (the top byte is unused);
// rows are Stride bytes apart. The view does not own Data: the bitmap must outlive every
// writer that was given the view.
struct TBitmapView
{
    const std::uint8_t* Data = nullptr;
    int Width = 0;
    int Height = 0;
    std::ptrdiff_t Stride = 0;
    // Dots per inch, 0 when unknown; stored by the writers whose formats carry a resolution.
    double DpiX = 0.0;
    double DpiY = 0.0;

    const std::uint8_t* Row(int y) const { return Data + static_cast<std::ptrdiff_t>(y) * Stride; }
};

// Reads pixel x of a row without assuming the row is 4-byte aligned.
inline std::uint32_t LoadPixel(const std::uint8_t* row, int x)
{
    std::uint32_t pixel;
    std::memcpy(&pixel, row + static_cast<std::ptrdiff_t>(x) * 4, sizeof pixel);
    return pixel;
}

inline std::uint8_t PixelRed(std::uint32_t pixel)
{
    return static_cast<std::uint8_t>(pixel >> 16);
}
inline std::uint8_t PixelGreen(std::uint32_t pixel)
{
    return static_cast<std::uint8_t>(pixel >> 8);
}
inline std::uint8_t PixelBlue(std::uint32_t pixel)
{
    return static_cast<std::uint8_t>(pixel);
}

// Throws EOutputError unless the view has a positive size, a stride that holds a row and an
// address range that fits in std::ptrdiff_t; every writer calls it before touching a pixel.
void CheckBitmapView(const TBitmapView& bitmap);

} // namespace vintrel
