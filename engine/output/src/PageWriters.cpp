// The three page writers: rasters encoded by the image writers, metafiles, EPS.
#include "vintrel/output/PageWriter.h"

#include "eps/EPSExport.h"
#include "metafile/MetafileCanvas.h"
#include "raster/BMPWriter.h"
#include "raster/BitmapView.h"
#include "raster/PDFGIFWriter.h"
#include "raster/PDFJPEGImage.h"
#include "raster/PNGWriter.h"
#include "raster/TIFFWriter.h"
#include "vintrel/output/OutputError.h"
#include "vintrel/render/PDFBitmap.h"
#include "vintrel/render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace vintrel {

namespace {

// Draws a page on a raster device and, at EndPage, encodes its bitmap in one of five image
// formats. Calls must alternate BeginPage, EndPage, because EndPage uses the device that BeginPage
// made.
class TRasterPageWriter final : public TPageWriter
{
public:
    TRasterPageWriter(TRasterFileType type, int jpegQuality, const TPageWriterSettings& settings)
        : FType(type), FQuality(jpegQuality), FSettings(settings)
    {
    }

    TPageDevice BeginPage(TPDFDictionary* page) override
    {
        // emplace replaces any device left by an earlier page, so a BeginPage after a failed
        // EndPage starts from a new device. This is the only step here that can throw, so it is
        // where a page too large for the output is refused.
        FDevice.emplace(page, FSettings.Resolution, FSettings.Drawing, FSettings.MaxRasterArea,
                        FSettings.GlyphMasks);
        return {&FDevice->Canvas(), FDevice->PageToDevice(), FDevice->Width(), FDevice->Height()};
    }

    void EndPage(std::string& out) override
    {
        // The bitmap is taken out before the device is dropped, so the pixels outlive the device
        // while they are encoded.
        const std::unique_ptr<TPDFBitmap> bitmap = FDevice->TakeBitmap();
        FDevice.reset();
        // One resolution, as SaneDPI makes it from the requested value, is written into the header
        // of every format.
        const double dpi = TPDFRenderer::SaneDPI(FSettings.Resolution);
        TBitmapView view;
        view.Data = bitmap->Data();
        view.Width = bitmap->Width();
        view.Height = bitmap->Height();
        view.Stride = bitmap->Stride();
        view.DpiX = dpi;
        view.DpiY = dpi;
        switch (FType) {
        case TRasterFileType::BMP:
            TBMPWriter(view).WriteTo(out);
            break;
        case TRasterFileType::JPEG: {
            TPDFJPEGImage jpeg(view);
            jpeg.SetQuality(FQuality);
            jpeg.WriteTo(out);
            break;
        }
        case TRasterFileType::PNG: {
            TPNGWriter png(view);
            // The page is not read again: it serves as the writer's buffer.
            png.ReusePixels(bitmap->MutableData());
            // The PNG writer takes an integer. The resolution is capped at one million before
            // rounding so the cast to int cannot overflow; e.g. 299.6 becomes 300.
            png.SetResolution(static_cast<int>(std::nearbyint(std::min(dpi, 1e6))));
            png.WriteTo(out);
            break;
        }
        case TRasterFileType::GIF: {
            TPDFGIFWriter gif;
            gif.Prepare(view);
            gif.WriteTo(out);
            break;
        }
        case TRasterFileType::TIFF:
            TTIFFWriter(view).WriteTo(out);
            break;
        }
    }

private:
    TRasterFileType FType;
    int FQuality;
    TPageWriterSettings FSettings;
    std::optional<TPDFRasterDevice> FDevice;
};

// Records a page as EMF or placeable WMF. The canvas lives from BeginPage to EndPage.
class TMetafilePageWriter final : public TPageWriter
{
public:
    TMetafilePageWriter(bool enhanced, const TPageWriterSettings& settings)
        : FEnhanced(enhanced), FSettings(settings)
    {
    }

    TPageDevice BeginPage(TPDFDictionary* page) override
    {
        std::int64_t width = 0;
        std::int64_t height = 0;
        // The size comes back in 64-bit values, so an oversized page is caught here before it is
        // narrowed to int.
        TPDFRenderer::PageVectorSize(page, FSettings.Resolution, width, height);
        // Both formats keep sizes in 32-bit fields (WMF scales its coordinates into 16 bits).
        if (width > (std::int64_t{1} << 30) || height > (std::int64_t{1} << 30))
            throw EPDFSurfaceError("the page is too large for a metafile at this resolution");
        // The check above keeps both values at or below 2^30, so these casts are exact.
        const int w = static_cast<int>(width);
        const int h = static_cast<int>(height);
        if (FEnhanced)
            FCanvas = std::make_unique<TEMFCanvas>(w, h, FSettings.Resolution, FSettings.Drawing,
                                                   FSettings.MaxRasterArea);
        else
            FCanvas = std::make_unique<TWMFCanvas>(w, h, FSettings.Resolution, FSettings.Drawing,
                                                   FSettings.MaxRasterArea);
        // Both are set before the device is handed out, so the shadow's text uses the shared masks
        // and the budget counts from the first record.
        FCanvas->SetGlyphMasks(FSettings.GlyphMasks);
        FCanvas->SetOutputBudget(FSettings.VectorBudget);
        return {FCanvas.get(), TPDFRenderer::PageToDeviceMatrix(page, FSettings.Resolution, h), w,
                h};
    }

    void EndPage(std::string& out) override
    {
        // Past its budget the canvas kept nothing; WriteTo throws with the reason.
        FCanvas->WriteTo(out);
        // Reached only when WriteTo returns. If it throws, the canvas stays until the next
        // BeginPage replaces it.
        FCanvas.reset();
    }

private:
    bool FEnhanced;
    TPageWriterSettings FSettings;
    std::unique_ptr<TMetafileCanvas> FCanvas;
};

// Writes each page as its own EPS document, with a new exporter for every page.
class TEPSPageWriter final : public TPageWriter
{
public:
    explicit TEPSPageWriter(const TPageWriterSettings& settings) : FSettings(settings) {}

    // PostScript's default space is the page's user space, unrotated and unscaled; the writer
    // keeps every transformation as "cm" lines.
    TPageDevice BeginPage(TPDFDictionary* page) override
    {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        TPDFRenderer::PageBox(page, x0, y0, x1, y1);
        int width = 0;
        int height = 0;
        // The device size reaches from the origin to the box's far corner, plus one point. The
        // identity matrix is returned because the interpreter draws straight in the page's user
        // space.
        TPDFEPSExport::DeviceSize(x0, y0, x1, y1, width, height);
        // Each new exporter starts out empty. BeginDocument then opens it with this page's box.
        FExport = std::make_unique<TPDFEPSExport>();
        // The budget is set before BeginDocument, which restarts the meter and emits the header
        // lines. Those lines therefore count against this budget.
        FExport->SetOutputBudget(FSettings.VectorBudget);
        FExport->BeginDocument(x0, y0, x1, y1);
        return {FExport.get(), TPDFMatrix(), width, height};
    }

    void EndPage(std::string& out) override
    {
        // FinishDocument ends any open capture and closes the open levels. The budget is checked
        // only afterwards, because those closing lines can spend it too.
        FExport->FinishDocument();
        if (FExport->OutputBudgetSpent())
            throw EOutputError(FExport->OutputBudgetMessage());
        // When the budget was spent, control does not get here: `out` is left untouched and the
        // exporter lives on until the next BeginPage.
        FExport->SaveToStream(out);
        FExport.reset();
    }

private:
    TPageWriterSettings FSettings;
    std::unique_ptr<TPDFEPSExport> FExport;
};

} // namespace

// The writer classes sit in an anonymous namespace, so these factories are the only way to make
// them.
std::unique_ptr<TPageWriter> MakeRasterPageWriter(TRasterFileType type, int jpegQuality,
                                                  const TPageWriterSettings& settings)
{
    return std::make_unique<TRasterPageWriter>(type, jpegQuality, settings);
}

std::unique_ptr<TPageWriter> MakeMetafilePageWriter(bool enhanced,
                                                    const TPageWriterSettings& settings)
{
    return std::make_unique<TMetafilePageWriter>(enhanced, settings);
}

std::unique_ptr<TPageWriter> MakeEPSPageWriter(const TPageWriterSettings& settings)
{
    return std::make_unique<TEPSPageWriter>(settings);
}

} // namespace vintrel
