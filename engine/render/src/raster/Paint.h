// Paint sources of the raster surface: shadings and pattern tiles as Cairo patterns placed in
// device space (ISO 32000-1 8.7).
#pragma once

#include <vintrel/render/Color.h>
#include <vintrel/render/GenericCanvas.h>
#include <vintrel/render/PDFMatrix.h>

#include <cairo.h>

#include <memory>
#include <vector>

namespace vintrel {

class TPDFBitmap;

class TPDFPaint final
{
public:
    // Takes over the reference of `pattern`; `keepAlive` holds pixels the pattern reads.
    explicit TPDFPaint(cairo_pattern_t* pattern, std::shared_ptr<TPDFBitmap> keepAlive = {}) noexcept
        : Pattern(pattern), FKeepAlive(std::move(keepAlive))
    {
    }
    ~TPDFPaint()
    {
        if (Pattern != nullptr)
            cairo_pattern_destroy(Pattern);
    }
    TPDFPaint(const TPDFPaint&) = delete;
    TPDFPaint& operator=(const TPDFPaint&) = delete;

    // Its matrix maps device space to the pattern's own space, as Cairo expects.
    cairo_pattern_t* Pattern;
    // Convex device-space polygons the paint stays inside: a shading's /BBox, the side of an
    // axial shading that is not extended.
    std::vector<std::vector<TPDFPoint>> Limits;
    // A shading pattern's /Background, painted under the shading where a fill paints it
    // (ISO 32000-1 8.7.4.3; `sh` ignores it).
    bool HasBackground = false;
    TColor Background = 0;

private:
    std::shared_ptr<TPDFBitmap> FKeepAlive;
};

// Sets the pattern's matrix to the inverse of `toDevice`; false when it has none or the
// drawing library refuses it.
bool PlacePattern(cairo_pattern_t* pattern, const TPDFMatrix& toDevice);

// The shading dictionary or stream `object` placed with `shadingToDevice` (the CTM for `sh`,
// the pattern matrix for a shading pattern) and coloured through `colorSpaces`. None when the
// shading is unusable or paints nothing. Throws std::runtime_error for a shading beyond the
// work bounds (mesh patch count, sampled area), which fails the page.
class TPDFColorSpaceCache;
class TPDFObject;
class TShadingStopCache;
std::shared_ptr<TPDFPaint> MakeShadingPaint(TPDFObject* object, const TPDFMatrix& shadingToDevice,
                                            TPDFColorSpaceCache& colorSpaces, bool forPattern,
                                            int deviceWidth, int deviceHeight,
                                            TShadingStopCache* stopCache = nullptr);

// The sampled stops of the axial and radial shadings of one render, by shading: a page that
// paints one gradient many times (each in its own clip) evaluates its function once.
class TShadingStopCache
{
public:
    TShadingStopCache();
    ~TShadingStopCache();
    TShadingStopCache(const TShadingStopCache&) = delete;
    TShadingStopCache& operator=(const TShadingStopCache&) = delete;

    struct TImpl;
    std::unique_ptr<TImpl> Impl;
};

} // namespace vintrel
