#include "PageDispatch.h"
#include "PageRenderCache.h"

#include "vintrel/fonts/FontCollection.h"
#include "vintrel/fonts/TextShower.h"
#include "vintrel/images/ImageDrawer.h"
#include "vintrel/output/PageWriter.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"
#include "vintrel/render/GlyphMasks.h"
#include "vintrel/render/Renderer.h"

#include <exception>
#include <new>
#include <optional>

namespace vintrel {

namespace {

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

// The writer of the format, or none for a code that names no format.
std::unique_ptr<TPageWriter> MakeWriter(TOutputFormat format, int jpegQuality,
                                        const TPageWriterSettings& settings)
{
    switch (format) {
    case TOutputFormat::BMP:
        return MakeRasterPageWriter(TRasterFileType::BMP, jpegQuality, settings);
    case TOutputFormat::JPEG:
        return MakeRasterPageWriter(TRasterFileType::JPEG, jpegQuality, settings);
    case TOutputFormat::PNG:
        return MakeRasterPageWriter(TRasterFileType::PNG, jpegQuality, settings);
    case TOutputFormat::GIF:
        return MakeRasterPageWriter(TRasterFileType::GIF, jpegQuality, settings);
    case TOutputFormat::TIFF:
        return MakeRasterPageWriter(TRasterFileType::TIFF, jpegQuality, settings);
    case TOutputFormat::WMF:
    case TOutputFormat::EMF:
        return MakeMetafilePageWriter(format == TOutputFormat::EMF, settings);
    case TOutputFormat::EPS:
        return MakeEPSPageWriter(settings);
    default:
        return nullptr;
    }
}

} // namespace

TPageRenderCache::TPageRenderCache() : FImpl(std::make_unique<TImpl>()) {}

TPageRenderCache::~TPageRenderCache()
{
    Reset();
}

void TPageRenderCache::Reset()
{
    FImpl->GlyphMasks.reset();
    FImpl->Fonts.reset();
}

bool RenderPageImage(TPDFDocument& document, int pageNumber, TOutputFormat format, std::string& message,
                     std::string& out, const TGDIPlusSettings& settings, int jpegQuality,
                     double resolution, std::int64_t maxRasterArea,
                     const TPDFOutputBudget& vectorBudget, TPageRenderCache* cache,
                     TPDFImageCache* images)
{
    message.clear();
    TPDFDictionary* page = document.PageTree->FindPageDictionary(pageNumber);
    if (page == nullptr) {
        message = "The page cannot be found in the document.";
        return true;
    }
    try {
        TPDFRenderer renderer;
        TPageRenderCache local;
        TPageRenderCache::TImpl& fonts = RenderFonts(cache, local);
        TPDFFontTextShower textShower(*fonts.Fonts);
        renderer.TextShower = &textShower;
        renderer.GDIPlusSettings = settings;
        renderer.DPI = resolution;
        renderer.PageDictionary = page;
        renderer.Catalog = document.Catalog();
        // Decoded pictures live in the document's cache when there is one, else for this render.
        TPDFImageRenderer ownImages;
        std::optional<TPDFImageRenderer> sharedImages;
        if (images != nullptr)
            sharedImages.emplace(*images);
        renderer.ImageDrawer = sharedImages ? &*sharedImages : &ownImages;

        TPageWriterSettings writerSettings;
        writerSettings.Resolution = resolution;
        writerSettings.Drawing = settings;
        writerSettings.MaxRasterArea = maxRasterArea;
        writerSettings.VectorBudget = vectorBudget;
        // Glyphs of a page description are written as outlines, never as coverage masks.
        writerSettings.GlyphMasks = format == TOutputFormat::EPS ? nullptr : fonts.GlyphMasks.get();
        const std::unique_ptr<TPageWriter> writer = MakeWriter(format, jpegQuality, writerSettings);
        if (!writer) {
            message = "Unknown output format.";
            return true;
        }
        const TPageDevice device = writer->BeginPage(page);
        renderer.RenderPageOn(*device.Canvas, device.PageToDevice, device.Width, device.Height);
        message = renderer.ErrorText();
        AppendFontNotes(message, *fonts.Fonts);
        // The writers append straight to `out`; a writer that fails leaves it as it was.
        TOutputRollback rollback(out, out.size());
        writer->EndPage(out);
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
