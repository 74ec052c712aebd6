// Decoders from the reference libraries (libpng, giflib, libjpeg, libtiff), used to check that
// what our writers produce reads back as intended.
#pragma once

#include "TestBitmap.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vintrel::test {

struct TDecodedImage
{
    bool Ok = false;
    std::string Error;
    int Width = 0;
    int Height = 0;
    std::vector<TRGB> Pixels;          // row-major, top to bottom
    std::vector<std::uint8_t> Alpha;   // PNG with an alpha channel only
    std::vector<std::uint8_t> Indices; // GIF only
    std::vector<TRGB> Palette;         // GIF only: the colour table
    int ColorType = -1;                // PNG only

    TRGB At(int x, int y) const { return Pixels[static_cast<std::size_t>(y * Width + x)]; }
};

TDecodedImage DecodeWithLibPNG(std::string_view file);
TDecodedImage DecodeWithGifLib(std::string_view file);
TDecodedImage DecodeWithLibJPEG(std::string_view file);

struct TDecodedTIFF : TDecodedImage
{
    int Compression = 0;
    int Photometric = 0;
    int BitsPerSample = 0;
    int SamplesPerPixel = 0;
    float XResolution = 0;
    float YResolution = 0;
    int ResolutionUnit = 0;
};
TDecodedTIFF DecodeWithLibTIFF(std::string_view file);

// The chunks of a PNG file in order, with their CRCs checked.
struct TPNGChunk
{
    std::string Type;
    std::string Data;
    bool CRCMatches = false;
};
std::vector<TPNGChunk> ListPNGChunks(std::string_view file);

std::string Inflate(std::string_view zlibStream);

} // namespace vintrel::test
