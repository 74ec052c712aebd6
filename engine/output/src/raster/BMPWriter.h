// Writes a 24-bit bitmap as a Windows bitmap file (BITMAPINFOHEADER, bottom-up rows).
#pragma once

#include "raster/BitmapView.h"

#include <string>

namespace vintrel {

class TBMPWriter
{
public:
    // Borrows the bitmap: it must stay alive and unchanged until the last WriteTo.
    explicit TBMPWriter(const TBitmapView& bitmap);
    // Appends the whole file to out; throws EOutputError when it would pass the format's
    // 32-bit file size.
    void WriteTo(std::string& out) const;

private:
    TBitmapView FBitmap;
};

} // namespace vintrel
