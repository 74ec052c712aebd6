// A soft mask as the raster surface applies it.
#pragma once

#include <vintrel/render/GenericCanvas.h>
#include <vintrel/render/PDFBitmap.h>

namespace vintrel {

struct TPDFSoftMaskImage
{
    TPDFSoftMaskImage(int x, int y, int width, int height)
        : Mask(width, height, TPDFPixelFormat::A8), X(x), Y(y)
    {
    }
    TPDFBitmap Mask;
    int X;
    int Y;
};

} // namespace vintrel
