// Compresses a 24-bit bitmap into a baseline JPEG file with libjpeg.
#pragma once

#include "raster/BitmapView.h"

#include <string>

namespace vintrel {

class TPDFJPEGImage
{
public:
    // Borrows the bitmap: it must stay alive and unchanged until the last WriteTo.
    explicit TPDFJPEGImage(const TBitmapView& bitmap);

    // Values below 1 are taken as 1 and above 100 as 100.
    void SetQuality(int quality);
    int Quality() const { return FQuality; }

    // Appends the JPEG file (libjpeg defaults: JFIF, YCbCr 4:2:0, baseline tables) to out.
    // Throws EOutputError when libjpeg fails, for example beyond 65500 pixels a side.
    void WriteTo(std::string& out) const;

private:
    TBitmapView FBitmap;
    int FQuality = 75;
};

} // namespace vintrel
