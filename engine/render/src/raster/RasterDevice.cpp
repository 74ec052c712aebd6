/*
 * Sets up one page for raster output: the constructor works out the pixel size at the given dpi,
 * checks it against maxArea, and binds a drawing surface to a new bitmap of that size. Render
 * draws the page through that surface, and TakeBitmap closes the surface and hands the bitmap to
 * the caller, after which the device cannot draw again.
 */
#include "vintrel/render/RasterDevice.h"

#include "vintrel/render/GlyphMasks.h"
#include "vintrel/render/PDFBitmap.h"
#include "vintrel/render/Picasso.h"
#include "vintrel/render/Renderer.h"

#include <optional>

namespace vintrel {

struct TPDFRasterDevice::TImpl
{
    std::unique_ptr<TPDFBitmap> Bitmap;
    // Declared after Bitmap, so it is destroyed before the bitmap when the device goes.
    std::optional<TPDFPicasso> Surface;
};

TPDFRasterDevice::TPDFRasterDevice(TPDFDictionary* page, double dpi,
                                   const TGDIPlusSettings& settings, std::int64_t maxArea,
                                   TPDFGlyphMaskCache* glyphMasks)
    : FImpl(std::make_unique<TImpl>())
{
    std::int64_t width = 0;
    std::int64_t height = 0;
    TPDFRenderer::PageRasterSize(page, dpi, width, height);
    // Checked before any allocation, so maxArea bounds the bitmap made below.
    TPDFRenderer::CheckRasterSize(width, height, maxArea);
    FWidth = static_cast<int>(width);
    FHeight = static_cast<int>(height);
    FPageToDevice = TPDFRenderer::PageToDeviceMatrix(page, dpi, FHeight);
    FImpl->Bitmap = std::make_unique<TPDFBitmap>(FWidth, FHeight, TColor{0x00FFFFFF});
    FImpl->Surface.emplace(*FImpl->Bitmap, settings);
    FImpl->Surface->SetGlyphMasks(glyphMasks);
}

TPDFRasterDevice::~TPDFRasterDevice() = default;

TPDFGenericCanvas& TPDFRasterDevice::Canvas() noexcept
{
    return *FImpl->Surface;
}

void TPDFRasterDevice::Render(TPDFRenderer& renderer)
{
    renderer.RenderPageOn(*FImpl->Surface, FPageToDevice, FWidth, FHeight);
}

std::unique_ptr<TPDFBitmap> TPDFRasterDevice::TakeBitmap()
{
    // Canvas and Render dereference this optional, so neither may be called once it is reset.
    FImpl->Surface.reset();
    return std::move(FImpl->Bitmap);
}

std::unique_ptr<TPDFBitmap> RenderRasterPage(TPDFRenderer& renderer, std::int64_t maxArea,
                                             TPDFGlyphMaskCache* glyphMasks)
{
    TPDFRasterDevice device(renderer.PageDictionary, renderer.DPI, renderer.GDIPlusSettings,
                            maxArea, glyphMasks);
    // The device is local; only the bitmap outlives it.
    device.Render(renderer);
    return device.TakeBitmap();
}

} // namespace vintrel
