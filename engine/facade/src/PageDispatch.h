// One page of a loaded document to the bytes of one image file.
#pragma once

#include "vintrel/facade/OutputFormat.h"
#include "vintrel/output/OutputBudget.h"
#include "vintrel/render/GDIPlusSettings.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vintrel {

class TPDFDocument;
class TPDFImageCache;


// What the renders of one document's pages share: its fonts, parsed once, and their glyph
// masks. It holds addresses of the document's objects, so it belongs to one document, is
// dropped before it, and is reset whenever the document's objects may change.
class TPageRenderCache
{
public:
    TPageRenderCache();
    ~TPageRenderCache();
    TPageRenderCache(const TPageRenderCache&) = delete;
    TPageRenderCache& operator=(const TPageRenderCache&) = delete;

    void Reset();

    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// Renders page `pageNumber` (1-based, already clamped) at `resolution` dots per inch into
// `out`, refusing rasters of more than `maxRasterArea` pixels and vector files (WMF, EMF, EPS)
// beyond `vectorBudget`. Page failures leave `out` empty or a white image of the right size,
// with the reason in `message`. Always returns true, as callers rely on. `images` (may be null)
// is the document's cache of decoded pictures.
bool RenderPageImage(TPDFDocument& document, int pageNumber, TOutputFormat format, std::string& message,
                     std::string& out, const TGDIPlusSettings& settings, int jpegQuality,
                     double resolution, std::int64_t maxRasterArea,
                     const TPDFOutputBudget& vectorBudget, TPageRenderCache* cache = nullptr,
                     TPDFImageCache* images = nullptr);

} // namespace vintrel
