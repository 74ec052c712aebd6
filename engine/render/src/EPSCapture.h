// The raster that EPS output draws transparency on.
#pragma once

#include "vintrel/render/EPSExport.h"
#include "vintrel/render/PDFBitmap.h"
#include "vintrel/render/Picasso.h"

#include <memory>

namespace vintrel {

struct TPDFEPSExport::TCapture
{
    TCapture(int width, int height)
        : Bitmap(width, height, TPDFPixelFormat::ARGB32),
          Surface(std::make_unique<TPDFPicasso>(Bitmap, TGDIPlusSettings()))
    {
    }
    TPDFBitmap Bitmap;
    std::unique_ptr<TPDFPicasso> Surface;
    double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    double Scale = 1;
    bool ForGroup = false;
    int Groups = 0;
    // The paints and soft mask as set on the raster, placed for its pixels.
    std::shared_ptr<const TPDFPaint> FillPaint;
    std::shared_ptr<const TPDFPaint> StrokePaint;
    const TPDFSoftMaskImage* MaskSource = nullptr;
};

} // namespace vintrel
