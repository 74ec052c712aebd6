#include "PageDispatch.h"
#include "PageRenderCache.h"

#include "vintrel/output/BMPWriter.h"
#include "vintrel/output/BitmapView.h"
#include "vintrel/output/PDFGIFWriter.h"
#include "vintrel/output/PDFJPEGImage.h"
#include "vintrel/output/PNGWriter.h"
#include "vintrel/output/TIFFWriter.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"
#include "vintrel/render/GlyphMasks.h"
#include "vintrel/render/Renderer.h"
#if defined(HAVE_VINTREL_FONTS)
#include "vintrel/fonts/FontCollection.h"
#include "vintrel/fonts/TextShower.h"
#endif
#if defined(HAVE_VINTREL_IMAGES)
#include "vintrel/images/ImageDrawer.h"
#endif

#include <cmath>
#include <exception>
#include <new>
#include <optional>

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

// Cuts a partly written image off the output unless Keep was called.
class TOutputRollback
{
public:
    TOutputRollback(std::string& out, std::size_t size) : FOut(out), FSize(size) {}
    ~TOutputRollback()
    {
        if (!FKept)
            FOut.resize(FSize);
    }
    TOutputRollback(const TOutputRollback&) = delete;
    TOutputRollback& operator=(const TOutputRollback&) = delete;
    void Keep() noexcept { FKept = true; }

private:
    std::string& FOut;
    std::size_t FSize;
    bool FKept = false;
};

} // namespace

TPageRenderCache::TPageRenderCache() : FImpl(std::make_unique<TImpl>()) {}

TPageRenderCache::~TPageRenderCache()
{
    Reset();
}

void TPageRenderCache::Reset()
{
#if defined(HAVE_VINTREL_FONTS)
    FImpl->GlyphMasks.reset();
    FImpl->Fonts.reset();
#endif
}

bool RenderPageImage(TPDFDocument& document, int pageNumber, int format, std::string& message,
                     std::string& out, const TGDIPlusSettings& settings, int jpegQuality,
                     double resolution, std::int64_t maxRasterArea,
                     const TPDFOutputBudget& vectorBudget, TPageRenderCache* cache,
                     TPDFImageCache* images)
{
    if (format == FormatEPS)
        return RenderPageEPS(document, pageNumber, message, out, settings, resolution, vectorBudget,
                             cache, images);
    message.clear();
    TPDFDictionary* page = document.PageTree->FindPageDictionary(pageNumber);
    if (page == nullptr) {
        message = "The page cannot be found in the document.";
        return true;
    }
#if !defined(HAVE_VINTREL_FONTS)
    (void)cache;
#endif
    try {
        TPDFRenderer renderer;
#if defined(HAVE_VINTREL_FONTS)
        TPageRenderCache local;
        TPageRenderCache::TImpl& fonts = RenderFonts(cache, local);
        TPDFFontTextShower textShower(*fonts.Fonts);
        renderer.TextShower = &textShower;
        renderer.GlyphMasks = fonts.GlyphMasks.get();
#endif
        renderer.GDIPlusSettings = settings;
        renderer.DPI = resolution;
        renderer.OutputKind = TPDFOutputKind::Bitmap;
        renderer.PageDictionary = page;
        renderer.Catalog = document.Catalog();
        renderer.MaxRasterArea = maxRasterArea;
        renderer.OutputBudget = vectorBudget;
#if defined(HAVE_VINTREL_IMAGES)
        // Decoded pictures live in the document's cache when there is one, else for this render.
        TPDFImageRenderer ownImages;
        std::optional<TPDFImageRenderer> sharedImages;
        if (images != nullptr)
            sharedImages.emplace(*images);
        renderer.ImageDrawer = sharedImages ? &*sharedImages : &ownImages;
#endif
        if (format == FormatWMF || format == FormatEMF) {
            renderer.OutputKind = format == FormatEMF ? TPDFOutputKind::EMF : TPDFOutputKind::WMF;
            TOutputRollback rollback(out, out.size());
            RenderMetafilePage(renderer, format == FormatEMF, out);
            message = renderer.ErrorText;
#if defined(HAVE_VINTREL_FONTS)
            AppendFontNotes(message, *fonts.Fonts);
#endif
            rollback.Keep();
            return true;
        }
        renderer.RenderPage();
        message = renderer.ErrorText;
#if defined(HAVE_VINTREL_FONTS)
        AppendFontNotes(message, *fonts.Fonts);
#endif
        const double dpi = std::isfinite(resolution) && resolution > 0 ? resolution : 1.0;
        const TBitmapView view = ViewOf(*renderer.Bitmap, dpi);
        // The writers append straight to `out`; a writer that fails leaves it as it was.
        TOutputRollback rollback(out, out.size());
        switch (format) {
        case FormatBMP:
            TBMPWriter(view).WriteTo(out);
            break;
        case FormatJPEG: {
            TPDFJPEGImage jpeg(view);
            jpeg.SetQuality(jpegQuality);
            jpeg.WriteTo(out);
            break;
        }
        case FormatPNG: {
            TPNGWriter png(view);
            // The page is not read again: it serves as the writer's buffer.
            png.ReusePixels(renderer.Bitmap->MutableData());
            png.SetResolution(static_cast<int>(std::nearbyint(std::min(dpi, 1e6))));
            png.WriteTo(out);
            break;
        }
        case FormatGIF: {
            TPDFGIFWriter gif;
            gif.Prepare(view);
            gif.WriteTo(out);
            break;
        }
        case FormatTIFF:
            TTIFFWriter(view).WriteTo(out);
            break;
        default:
            message = "Unknown output format.";
            return true;
        }
        rollback.Keep();
    } catch (const std::bad_alloc&) {
        // Fonts caught halfway through loading are not kept.
        if (cache != nullptr)
            cache->Reset();
        // Exhausted memory is the caller's to handle (the facade's rule), never a page message.
        throw;
    } catch (const std::exception& e) {
        message = e.what();
    }
    return true;
}

} // namespace vintrel
