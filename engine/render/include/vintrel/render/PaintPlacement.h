// Paints (shadings, pattern tiles) on rasters other than the page's device. A device that works
// in page space draws what its format cannot hold on rasters of its own, and places the page-space
// paints the interpreter made for their pixels.
#pragma once

#include <vintrel/render/PDFMatrix.h>

#include <functional>
#include <memory>
#include <vector>

namespace vintrel {

class TPDFBitmap;
class TPDFPaint;

// The convex polygons the paint stays inside (a shading's /BBox, the side of an axial shading
// that is not extended), in the space the paint was made for; empty when it has none.
const std::vector<std::vector<TPDFPoint>>& PaintLimits(const TPDFPaint& paint) noexcept;

// A paint sharing the pattern of `paint`, its limits mapped by `map`.
std::shared_ptr<const TPDFPaint> PaintWithMappedLimits(const TPDFPaint& paint,
                                                      const std::function<TPDFPoint(TPDFPoint)>& map);

// Places the pattern of a page-space paint for a raster's pixels (`pixelsToPage`) for as long as
// it lives; the paint is shared, so nothing else may draw with it meanwhile.
class TPlacedPaint
{
public:
    TPlacedPaint(const TPDFPaint* paint, const TPDFMatrix& pixelsToPage);
    ~TPlacedPaint();
    TPlacedPaint(const TPlacedPaint&) = delete;
    TPlacedPaint& operator=(const TPlacedPaint&) = delete;

private:
    void* FPattern = nullptr;
    double FSaved[6] = {1, 0, 0, 1, 0, 0};
};

// Paints the page-space `paint` (its background first, when it has one) with `opacity` over
// `picture` (ARGB32, transparent), clipped to the paint's limits; `pageToPixels` maps page
// space to the picture's pixels.
void PaintOnPicture(TPDFBitmap& picture, const TPDFPaint& paint, double opacity,
                    const TPDFMatrix& pageToPixels);

} // namespace vintrel
