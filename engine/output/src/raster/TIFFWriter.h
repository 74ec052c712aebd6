// Writes a 24-bit bitmap as an LZW-compressed RGB TIFF file through libtiff.
#pragma once

#include "raster/BitmapView.h"

#include <string>

namespace vintrel {

class TTIFFWriter
{
public:
    // Borrows the bitmap: it must stay alive and unchanged until the last WriteTo. Its
    // DpiX/DpiY become the resolution tags (72 when unknown, since baseline TIFF requires them).
    explicit TTIFFWriter(const TBitmapView& bitmap);
    // Appends the whole file to out; throws EOutputError with libtiff's message on failure.
    void WriteTo(std::string& out) const;

private:
    TBitmapView FBitmap;
};

} // namespace vintrel
