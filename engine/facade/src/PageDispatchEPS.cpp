// Format 4 of the page dispatch: the page drawn through the PostScript writer.
#include "PageRenderCache.h"

#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"
#include "vintrel/render/EPSExport.h"
#include "vintrel/render/Renderer.h"
#if defined(HAVE_VINTREL_FONTS)
#include "vintrel/fonts/TextShower.h"
#endif
#if defined(HAVE_VINTREL_IMAGES)
#include "vintrel/images/ImageDrawer.h"
#endif

#include <exception>
#include <new>
#include <optional>

namespace vintrel {

// Renders through the renderer's own EPS export instead of a page writer. It always returns true,
// with any problem in message. Fonts and pictures are wired in only when their build macros are
// defined.
bool RenderPageEPS(TPDFDocument& document, int pageNumber, std::string& message, std::string& out,
                   const TGDIPlusSettings& settings, double resolution,
                   const TPDFOutputBudget& budget, TPageRenderCache* cache, TPDFImageCache* images)
{
    message.clear();
    // An unknown page number leaves out untouched and only sets message.
    TPDFDictionary* page = document.PageTree->FindPageDictionary(pageNumber);
    if (page == nullptr) {
        message = "The page cannot be found in the document.";
        return true;
    }
#if !defined(HAVE_VINTREL_FONTS)
    (void)cache;
#endif
#if !defined(HAVE_VINTREL_IMAGES)
    (void)images;
#endif
    try {
        TPDFRenderer renderer;
#if defined(HAVE_VINTREL_FONTS)
        TPageRenderCache local;
        TPageRenderCache::TImpl& fonts = RenderFonts(cache, local);
        TPDFFontTextShower textShower(*fonts.Fonts);
        renderer.TextShower = &textShower;
        // Glyphs go to the PostScript as outlines, never as coverage masks.
        renderer.GlyphMasks = nullptr;
#endif
        renderer.GDIPlusSettings = settings;
        renderer.DPI = resolution;
        renderer.OutputKind = TPDFOutputKind::EPS;
        renderer.PageDictionary = page;
        renderer.Catalog = document.Catalog();
        renderer.OutputBudget = budget;
#if defined(HAVE_VINTREL_IMAGES)
        TPDFImageRenderer ownImages;
        std::optional<TPDFImageRenderer> sharedImages;
        if (images != nullptr)
            sharedImages.emplace(*images);
        // The caller's picture cache is wrapped when given; otherwise decoded pictures last only
        // for this render.
        renderer.ImageDrawer = sharedImages ? &*sharedImages : &ownImages;
#endif
        // With OutputKind set to EPS, RenderPage builds the EPSExport that is checked below.
        renderer.RenderPage();
        message = renderer.ErrorText;
#if defined(HAVE_VINTREL_FONTS)
        AppendFontNotes(message, *fonts.Fonts);
#endif
        // When the budget is spent, the budget message replaces the render errors and font notes,
        // and out is not written. When no EPSExport exists, out stays as it was.
        if (renderer.EPSExport && renderer.EPSExport->OutputBudgetSpent())
            message = renderer.EPSExport->OutputBudgetMessage();
        else if (renderer.EPSExport)
            renderer.EPSExport->SaveToStream(out);
    } catch (const std::bad_alloc&) {
        // The shared cache is reset so fonts caught partly loaded are not kept; the allocation
        // failure then goes on to the caller.
        if (cache != nullptr)
            cache->Reset();
        throw;
    } catch (const std::exception& e) {
        // Other exceptions end the render, with their text as the message.
        message = e.what();
    }
    return true;
}

} // namespace vintrel
