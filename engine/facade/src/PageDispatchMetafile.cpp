/*
 * Draws a prepared renderer's page onto an EMF or WMF canvas and appends the finished metafile to
 * out. The caller must set the renderer's page dictionary, DPI, drawing settings, raster limit,
 * glyph masks and output budget beforehand, since the canvas copies them. Builds without
 * HAVE_VINTREL_OUTPUT throw a runtime_error instead.
 */
#include "PageDispatch.h"

#if defined(HAVE_VINTREL_OUTPUT)
#include "vintrel/output/MetafileCanvas.h"
#endif
#include "vintrel/render/Renderer.h"

#include <memory>
#include <stdexcept>

namespace vintrel {

void RenderMetafilePage(TPDFRenderer& renderer, bool enhanced, std::string& out)
{
#if defined(HAVE_VINTREL_OUTPUT)
    std::int64_t width = 0;
    std::int64_t height = 0;
    // The page's device size in pixels comes from its page dictionary and the renderer's DPI.
    TPDFRenderer::PageMetafileSize(renderer.PageDictionary, renderer.DPI, width, height);
    // Both formats keep sizes in 32-bit fields (WMF scales its coordinates into 16 bits).
    if (width > (std::int64_t{1} << 30) || height > (std::int64_t{1} << 30))
        throw EPDFSurfaceError("the page is too large for a metafile at this resolution");
    std::unique_ptr<TMetafileCanvas> canvas;
    if (enhanced)
        canvas = std::make_unique<TEMFCanvas>(static_cast<int>(width), static_cast<int>(height),
                                              renderer.DPI, renderer.GDIPlusSettings,
                                              renderer.MaxRasterArea);
    else
        canvas = std::make_unique<TWMFCanvas>(static_cast<int>(width), static_cast<int>(height),
                                              renderer.DPI, renderer.GDIPlusSettings,
                                              renderer.MaxRasterArea);
    // The canvas takes its glyph masks and output budget from the renderer, so these must be set
    // before this call.
    canvas->SetGlyphMasks(renderer.GlyphMasks);
    canvas->SetOutputBudget(renderer.OutputBudget);
    renderer.RenderPageOn(*canvas);
    // Past its budget the canvas kept nothing; WriteTo throws with the reason.
    canvas->WriteTo(out);
#else
    (void)renderer;
    (void)enhanced;
    (void)out;
    throw std::runtime_error("This output format is not available yet.");
#endif
}

} // namespace vintrel
