// Pieces the EMF and WMF record writers share: little-endian fields, device-independent
// bitmaps and Bézier flattening.
#pragma once

#include "ByteOrder.h"

#include <vintrel/render/GenericShape.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vintrel {

class TPDFBitmap;

// Device coordinates beyond this are cut to it before scaling: no sound page draws this far
// outside itself, and the scaled values stay far inside 32-bit fields.
inline constexpr double MetaCoordinateLimit = 1.0e7;
// A picture whose DIB would exceed this many bytes is taken from the raster shadow at page
// resolution instead (record sizes are 32-bit; pictures that large cost more than they show).
inline constexpr std::size_t MaxDIBBytes = std::size_t{1} << 27;

inline void AppendI32(std::string& out, std::int32_t value)
{
    AppendLE32(out, static_cast<std::uint32_t>(value));
}

inline void AppendI16(std::string& out, std::int32_t value)
{
    AppendLE16(out, static_cast<std::uint32_t>(static_cast<std::uint16_t>(value)));
}

void AppendFloat(std::string& out, float value);
void StoreLE32(std::string& out, std::size_t at, std::uint32_t value);

// Bytes of one DIB row, padded to 32 bits.
inline std::size_t DIBStride(std::size_t width, int bits)
{
    return (width * static_cast<std::size_t>(bits) + 31) / 32 * 4;
}

// Bytes of the grey palette that follows the header of a 1- or 8-bit DIB.
inline std::size_t PaletteBytes(int bits)
{
    return bits == 1 ? 8 : bits == 8 ? 1024 : 0;
}

// The 40-byte BITMAPINFOHEADER of a bottom-up BI_RGB DIB; 1- and 8-bit ones are followed by
// their palette of 2 or 256 greys, black first.
void AppendBitmapInfo(std::string& out, int width, int height, int bits);
// The fewest bits per pixel that hold an opaque (RGB24) picture exactly: 1 when it is black
// and white only, 8 when it is grey, else 24. Scanned pages are mostly the first two, and the
// formats store pictures uncompressed.
int OpaquePictureBits(const TPDFBitmap& picture);
// Rows bottom-up. 1 and 8 bits: indices into the grey palette; 24 bits: blue, green, red;
// 32 bits: the premultiplied blue, green, red and alpha bytes AlphaBlend expects. `picture`
// is RGB24 or ARGB32 (1 and 8 bits: RGB24 that OpaquePictureBits gave those for).
void AppendPictureBits(std::string& out, const TPDFBitmap& picture, int bits);
// 32-bit premultiplied pixels of the colour through an A8 mask.
void AppendStencilBits(std::string& out, const TPDFBitmap& mask, std::uint8_t r, std::uint8_t g,
                       std::uint8_t b);
// 24-bit rows from RGB24 pixel words (0x00RRGGBB), `rows` pointing at the top-left pixel.
void AppendRasterBits(std::string& out, const std::uint8_t* rows, std::ptrdiff_t stride, int width,
                      int height);

// A flattened subpath in device space.
struct TFlatSubpath
{
    std::size_t First = 0;
    std::size_t Count = 0;
    bool Closed = false;
};

// Béziers become line segments no farther than `tolerance` pixels from the curve.
void FlattenPath(const TPDFGenericShape& path, double tolerance, std::vector<TPDFPoint>& points,
                 std::vector<TFlatSubpath>& subpaths);

// The dashes of a pattern (device lengths, even count) along the flattened subpaths, as open
// subpaths of their own. False when the pattern would give more pieces than a reader copes
// with; the caller then strokes solid.
bool DashSubpaths(const std::vector<TPDFPoint>& points, const std::vector<TFlatSubpath>& subpaths,
                  const std::vector<double>& dash, double phase, std::vector<TPDFPoint>& outPoints,
                  std::vector<TFlatSubpath>& outSubpaths);

inline double ClampCoordinate(double v) noexcept
{
    if (!(v == v))
        return 0;
    return v < -MetaCoordinateLimit ? -MetaCoordinateLimit
                                    : (v > MetaCoordinateLimit ? MetaCoordinateLimit : v);
}

} // namespace vintrel
