// The raster shadow of a vector page: a white raster of the page that the vector canvas draws
// every call on as well, so that what its format cannot hold (shadings, soft masks, blend
// modes, groups) can be taken from it as composited pixels instead of being dropped.
#pragma once

#include <vintrel/render/GDIPlusSettings.h>
#include <vintrel/render/PDFBitmap.h>
#include <vintrel/render/Picasso.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vintrel {

class TPDFGlyphMaskCache;

class TVectorShadow
{
public:
    // Pixels of the raster as 0x00RRGGBB words.
    static constexpr std::uint32_t White = 0x00FFFFFF;

    // A white raster of width x height pixels, `scale` pixels per unit of the canvas's space,
    // drawn with `settings`; null when a side passes the surface's limit or the surface cannot
    // be made (the page is then recorded without a shadow).
    static std::unique_ptr<TVectorShadow> Make(int width, int height, double scale,
                                               const TGDIPlusSettings& settings);
    TVectorShadow(int width, int height, double scale, const TGDIPlusSettings& settings);
    TVectorShadow(const TVectorShadow&) = delete;
    TVectorShadow& operator=(const TVectorShadow&) = delete;

    TPDFPicasso& Surface() noexcept { return *FSurface; }
    const TPDFBitmap& Bitmap() const noexcept { return FBitmap; }
    int Width() const noexcept { return FBitmap.Width(); }
    int Height() const noexcept { return FBitmap.Height(); }
    double Scale() const noexcept { return FScale; }
    // Glyph coverage masks for the shadow's text, kept across pages (may be null).
    void SetGlyphMasks(TPDFGlyphMaskCache* cache) noexcept { FSurface->SetGlyphMasks(cache); }

    // Rectangles are pixels {x0, y0, x1, y1}, half open, within the raster.
    // The pixels of `rect`, rows top first.
    std::vector<std::uint32_t> Copy(const int rect[4]) const;
    // True when every pixel of `rect` is white.
    bool AllWhite(const int rect[4]) const;

private:
    TPDFBitmap FBitmap;
    std::unique_ptr<TPDFPicasso> FSurface;
    double FScale;
};

// The 0x00RRGGBB word of the pixel (x, y) of rows `stride` bytes apart.
std::uint32_t ShadowPixel(const std::uint8_t* data, std::ptrdiff_t stride, int x, int y) noexcept;

} // namespace vintrel
