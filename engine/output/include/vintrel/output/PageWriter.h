// Page writers, one per kind of output (raster, metafile, EPS). A writer makes the device a page
// is drawn on, so the interpreter draws on a canvas without knowing its kind, and turns what was
// drawn into the bytes of one file.
#pragma once

#include <vintrel/output/OutputBudget.h>
#include <vintrel/render/GDIPlusSettings.h>
#include <vintrel/render/GenericCanvas.h>
#include <vintrel/render/PDFMatrix.h>
#include <vintrel/render/RasterDevice.h>

#include <cstdint>
#include <memory>
#include <string>

namespace vintrel {

class TPDFDictionary;
class TPDFGlyphMaskCache;

// Where the interpreter draws a page: the canvas, the matrix from the page's user space to the
// canvas's space, and the device's size in pixels (TPDFRenderer::RenderPageOn).
struct TPageDevice
{
    TPDFGenericCanvas* Canvas = nullptr;
    TPDFMatrix PageToDevice;
    int Width = 0;
    int Height = 0;
};

// What every writer of a job is given.
struct TPageWriterSettings
{
    // Dots per inch as the caller asked; a value that is not positive and finite counts as 1.
    double Resolution = 72;
    TGDIPlusSettings Drawing;
    // Largest raster in pixels (the page's, or a vector page's raster shadow).
    std::int64_t MaxRasterArea = DefaultMaxRasterArea;
    // Records and bytes a vector file may take.
    TPDFOutputBudget VectorBudget;
    // Glyph coverage masks kept across pages (may be null): rasters and raster shadows use them.
    TPDFGlyphMaskCache* GlyphMasks = nullptr;
};

class TPageWriter
{
public:
    virtual ~TPageWriter() = default;
    // Makes the device of `page`. Throws EPDFSurfaceError when the page is too large for the
    // output at the resolution.
    virtual TPageDevice BeginPage(TPDFDictionary* page) = 0;
    // Appends the file of the page drawn since BeginPage to `out`. Throws EOutputError when the
    // file cannot be made (a size the format cannot hold, a spent budget, a codec failure);
    // `out` may then hold part of it.
    virtual void EndPage(std::string& out) = 0;
};

// The image file types of the raster writer.
enum class TRasterFileType : std::uint8_t { BMP, JPEG, PNG, GIF, TIFF };

std::unique_ptr<TPageWriter> MakeRasterPageWriter(TRasterFileType type, int jpegQuality,
                                                  const TPageWriterSettings& settings);
// EMF when `enhanced`, else placeable WMF.
std::unique_ptr<TPageWriter> MakeMetafilePageWriter(bool enhanced,
                                                    const TPageWriterSettings& settings);
std::unique_ptr<TPageWriter> MakeEPSPageWriter(const TPageWriterSettings& settings);

} // namespace vintrel
