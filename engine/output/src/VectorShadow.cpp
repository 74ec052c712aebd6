/*
 * Builds the shadow raster and reads its pixels back. Make turns a side beyond the bitmap limit,
 * or a surface that cannot be made, into null, so the page is still drawn without a shadow. Copy
 * and AllWhite scan a half-open rectangle row by row through ShadowPixel.
 */
#include "VectorShadow.h"

#include <cstring>

namespace vintrel {

std::uint32_t ShadowPixel(const std::uint8_t* data, std::ptrdiff_t stride, int x, int y) noexcept
{
    std::uint32_t word;
    // memcpy reads the 4-byte pixel without relying on alignment. The mask drops the top byte, so
    // a pixel equals White whatever that byte holds.
    std::memcpy(&word, data + y * stride + std::ptrdiff_t{x} * 4, 4);
    return word & TVectorShadow::White;
}

std::unique_ptr<TVectorShadow> TVectorShadow::Make(int width, int height, double scale,
                                                   const TGDIPlusSettings& settings)
{
    if (width > TPDFBitmap::MaxSide || height > TPDFBitmap::MaxSide)
        return nullptr;
    try {
        return std::make_unique<TVectorShadow>(width, height, scale, settings);
    } catch (const EPDFSurfaceError&) {
        // Without the shadow the page is still recorded; only its raster parts are
        // approximated.
        return nullptr;
    }
}

TVectorShadow::TVectorShadow(int width, int height, double scale, const TGDIPlusSettings& settings)
    : FBitmap(width, height, TColor{White}),
      FSurface(std::make_unique<TPDFPicasso>(FBitmap, settings)), FScale(scale)
{
}

std::vector<std::uint32_t> TVectorShadow::Copy(const int rect[4]) const
{
    const std::uint8_t* data = FBitmap.Data();
    const std::ptrdiff_t stride = FBitmap.Stride();
    std::vector<std::uint32_t> out;
    // The output is reserved once. `rect` must lie within the raster with x0 <= x1 and y0 <= y1.
    out.reserve(static_cast<std::size_t>(rect[2] - rect[0]) *
                static_cast<std::size_t>(rect[3] - rect[1]));
    for (int y = rect[1]; y < rect[3]; ++y)
        for (int x = rect[0]; x < rect[2]; ++x)
            out.push_back(ShadowPixel(data, stride, x, y));
    return out;
}

bool TVectorShadow::AllWhite(const int rect[4]) const
{
    const std::uint8_t* data = FBitmap.Data();
    const std::ptrdiff_t stride = FBitmap.Stride();
    for (int y = rect[1]; y < rect[3]; ++y)
        for (int x = rect[0]; x < rect[2]; ++x)
            if (ShadowPixel(data, stride, x, y) != White)
                return false;
    return true;
}

} // namespace vintrel
