// Writes a 24-bit bitmap as a GIF87a file with a 256-entry local colour table.
#pragma once

#include "raster/BitmapView.h"
#include "raster/ColorQuantizer.h"

#include <string>

namespace vintrel {

class TPDFGIFWriter
{
public:
    // Quantises the bitmap to at most 256 colours, dropping any previous result. Throws
    // EOutputError for sides beyond GIF's 16-bit fields.
    void Prepare(const TBitmapView& bitmap);
    // Appends the whole file to out; throws EOutputError before the first Prepare.
    void WriteTo(std::string& out) const;

    const TIndexedBitmap& Image() const { return FImage; }

private:
    TIndexedBitmap FImage;
    bool FPrepared = false;
};

} // namespace vintrel
