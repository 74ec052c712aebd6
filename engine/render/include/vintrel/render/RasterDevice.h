// The raster device of a page: a white bitmap of the page's raster size and the Cairo canvas
// that draws on it, with the matrix that places the page there.
#pragma once

#include <vintrel/render/GDIPlusSettings.h>
#include <vintrel/render/GenericCanvas.h>
#include <vintrel/render/PDFMatrix.h>

#include <cstdint>
#include <memory>

namespace vintrel {

class TPDFBitmap;
class TPDFDictionary;
class TPDFGlyphMaskCache;
class TPDFRenderer;

// Largest raster a page render allocates, in pixels (2^28: 1 GiB at four bytes a pixel; an A4
// page at 1,800 dpi is about 2^28). Sides alone allow 32,767 x 32,767, 4 GiB per render.
inline constexpr std::int64_t DefaultMaxRasterArea = std::int64_t{1} << 28;

class TPDFRasterDevice
{
public:
    // The page at `dpi` (rotation applied). Throws EPDFSurfaceError when its raster would have
    // a side beyond TPDFBitmap::MaxSide or more than `maxArea` pixels. `glyphMasks` (may be
    // null) keeps coverage masks of glyphs across pages.
    TPDFRasterDevice(TPDFDictionary* page, double dpi, const TGDIPlusSettings& settings,
                     std::int64_t maxArea = DefaultMaxRasterArea,
                     TPDFGlyphMaskCache* glyphMasks = nullptr);
    ~TPDFRasterDevice();
    TPDFRasterDevice(const TPDFRasterDevice&) = delete;
    TPDFRasterDevice& operator=(const TPDFRasterDevice&) = delete;

    TPDFGenericCanvas& Canvas() noexcept;
    const TPDFMatrix& PageToDevice() const noexcept { return FPageToDevice; }
    int Width() const noexcept { return FWidth; }
    int Height() const noexcept { return FHeight; }
    // Draws the page with the renderer (its inputs set) on this device.
    void Render(TPDFRenderer& renderer);
    // The page's pixels; the canvas is finished first, and the device draws nothing more.
    std::unique_ptr<TPDFBitmap> TakeBitmap();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    TPDFMatrix FPageToDevice;
    int FWidth = 0;
    int FHeight = 0;
};

// The page drawn on a raster by the renderer (its inputs set): the common road of callers that
// want the pixels (thumbnails, tests, benchmarks).
std::unique_ptr<TPDFBitmap> RenderRasterPage(TPDFRenderer& renderer,
                                             std::int64_t maxArea = DefaultMaxRasterArea,
                                             TPDFGlyphMaskCache* glyphMasks = nullptr);

} // namespace vintrel
