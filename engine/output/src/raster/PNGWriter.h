// Writes a 24-bit bitmap as an 8-bit RGB (or RGBA) PNG file.
#pragma once

#include "raster/BitmapView.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vintrel {

class TPNGWriter
{
public:
    // Borrows the bitmap: it must stay alive and unchanged until the last WriteTo.
    explicit TPNGWriter(const TBitmapView& bitmap);

    // Dots per inch written into pHYs; 0 (the initial value) gives 1 pixel per metre.
    void SetResolution(int dotsPerInch);
    // Copies the blue byte of every mask pixel (255 minus it when invert is set) as the alpha
    // plane; the plane keeps the mask's size and is scaled to the image when written.
    void SetAlphaFromBitmap(const TBitmapView& mask, bool invert);
    void SetTransparentColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // Compresses the raw profile at once; an empty result means no profile.
    void SetICCProfile(std::string_view profile);

    // Lets WriteTo use the bitmap's own pixels (`pixels` is the view's Data, writable) as its
    // working buffer, so a page is not held twice while it is compressed. The pixels are
    // overwritten: the bitmap must not be read, nor WriteTo called again, afterwards.
    void ReusePixels(std::uint8_t* pixels) noexcept { FReusable = pixels; }

    // Appends the whole file to out.
    void WriteTo(std::string& out) const;

private:
    void WriteImageData(std::string& out) const;

    TBitmapView FBitmap;
    int FResolution = 0;
    std::vector<std::uint8_t> FAlpha;
    int FAlphaWidth = 0;
    int FAlphaHeight = 0;
    bool FHasAlpha = false;
    std::uint8_t FTransparent[3] = {0, 0, 0};
    bool FHasTransparent = false;
    std::string FICCProfile;
    std::uint8_t* FReusable = nullptr;
};

} // namespace vintrel
