#include "PageDispatch.h"

#include "vintrel/output/BMPWriter.h"
#include "vintrel/output/BitmapView.h"
#include "vintrel/output/PDFGIFWriter.h"
#include "vintrel/output/PDFJPEGImage.h"
#include "vintrel/output/PNGWriter.h"
#include "vintrel/output/TIFFWriter.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"
#include "vintrel/render/Renderer.h"
#if defined(HAVE_VINTREL_IMAGES)
#include "vintrel/images/ImageDrawer.h"
#endif

#include <cmath>
#include <exception>

namespace vintrel {

namespace {

TBitmapView ViewOf(const TPDFBitmap& bitmap, double resolution)
{
    TBitmapView view;
    view.Data = bitmap.Data();
    view.Width = bitmap.Width();
    view.Height = bitmap.Height();
    view.Stride = bitmap.Stride();
    view.DpiX = resolution;
    view.DpiY = resolution;
    return view;
}

} // namespace

bool RenderPageImage(TPDFDocument& document, int pageNumber, int format, std::string& message,
                     std::string& out, const TGDIPlusSettings& settings, int jpegQuality,
                     double resolution)
{
    message.clear();
    if (format == FormatWMF || format == FormatEMF || format == FormatEPS) {
        message = "This output format is not available yet.";
        return true;
    }
    TPDFDictionary* page = document.PageTree->FindPageDictionary(pageNumber);
    if (page == nullptr) {
        message = "The page cannot be found in the document.";
        return true;
    }
    try {
        TPDFRenderer renderer;
        renderer.GDIPlusSettings = settings;
        renderer.DPI = resolution;
        renderer.OutputKind = TPDFOutputKind::Bitmap;
        renderer.PageDictionary = page;
#if defined(HAVE_VINTREL_IMAGES)
        // Decoded pictures live as long as this page's render.
        TPDFImageRenderer images;
        renderer.ImageDrawer = &images;
#endif
        renderer.RenderPage();
        message = renderer.ErrorText;
        const double dpi = std::isfinite(resolution) && resolution > 0 ? resolution : 1.0;
        const TBitmapView view = ViewOf(*renderer.Bitmap, dpi);
        std::string bytes;
        switch (format) {
        case FormatBMP:
            TBMPWriter(view).WriteTo(bytes);
            break;
        case FormatJPEG: {
            TPDFJPEGImage jpeg(view);
            jpeg.SetQuality(jpegQuality);
            jpeg.WriteTo(bytes);
            break;
        }
        case FormatPNG: {
            TPNGWriter png(view);
            png.SetResolution(static_cast<int>(std::nearbyint(std::min(dpi, 1e6))));
            png.WriteTo(bytes);
            break;
        }
        case FormatGIF: {
            TPDFGIFWriter gif;
            gif.Prepare(view);
            gif.WriteTo(bytes);
            break;
        }
        case FormatTIFF:
            TTIFFWriter(view).WriteTo(bytes);
            break;
        default:
            message = "Unknown output format.";
            return true;
        }
        out += bytes;
    } catch (const std::exception& e) {
        message = e.what();
    }
    return true;
}

} // namespace vintrel
