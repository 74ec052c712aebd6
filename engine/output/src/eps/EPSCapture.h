// The capture of EPS output: what PostScript cannot hold (groups, soft masks, blend modes), drawn
// on the page's shadow or, without one, on a raster of its own.
#pragma once

#include "eps/EPSExport.h"
#include "vintrel/render/PDFBitmap.h"
#include "vintrel/render/PaintPlacement.h"
#include "vintrel/render/Picasso.h"

#include <functional>
#include <memory>
#include <vector>

namespace vintrel {

struct TPDFEPSExport::TCapture
{
    // A raster of its own (no shadow): the content on transparency, its coverage the mask.
    TCapture(int width, int height)
        : Bitmap(width, height, TPDFPixelFormat::ARGB32),
          Surface(std::make_unique<TPDFPicasso>(Bitmap, TGDIPlusSettings()))
    {
    }
    // On the shadow: the pixels of the area as they were, to find the ones the content
    // changed.
    TCapture(std::vector<std::uint32_t> before, int x0, int y0, int x1, int y1)
        : Bitmap(1, 1, TPDFPixelFormat::A8), Before(std::move(before)), PX0(x0), PY0(y0),
          PX1(x1), PY1(y1)
    {
    }
    TPDFBitmap Bitmap;
    // Null when the capture draws on the shadow.
    std::unique_ptr<TPDFPicasso> Surface;
    std::vector<std::uint32_t> Before;
    int PX0 = 0, PY0 = 0, PX1 = 0, PY1 = 0;
    double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    double Scale = 1;
    bool ForGroup = false;
    int Groups = 0;
    // The paints and soft mask as set on the raster, placed for its pixels.
    std::shared_ptr<const TPDFPaint> FillPaint;
    std::shared_ptr<const TPDFPaint> StrokePaint;
    const TPDFSoftMaskImage* MaskSource = nullptr;
    // Levels saved on the raster and not yet restored: the raster can end early only at 0.
    int OpenLevels = 0;
};

// A clip handle of the raster, with the number of raster levels open before it was saved.
class TCaptureClip final : public TPDFClipSnapshot
{
public:
    TCaptureClip(TPDFClipHandle inner, int levels, TPDFClipHandle shadow)
        : Inner(std::move(inner)), Levels(levels), Shadow(std::move(shadow))
    {
    }
    TPDFClipHandle Inner;
    int Levels;
    TPDFClipHandle Shadow;
};

// The soft mask (one sample per point, page space, y up) resampled for a raster of
// `width` x `height` pixels whose top-left corner is the page point (x0, y1).
std::shared_ptr<const TPDFSoftMaskImage> EPSPlaceSoftMask(const TPDFSoftMaskImage& mask,
                                                          double x0, double y1, double scale,
                                                          int width, int height);

} // namespace vintrel
