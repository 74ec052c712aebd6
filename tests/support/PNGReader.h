// Finds the header, palette, transparency, first image data and resolution of a PNG file
// without decoding it: the tests and the PNG writer's fuzz target check with it what the writer
// put into each chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vintrel {

class TPNGReader
{
public:
    // Scans data from its start; reading stops quietly at the first thing that does not fit.
    void Scan(std::string_view data);

    bool IsPNG = false;     // the signature matched
    bool HasHeader = false; // the first chunk was IHDR
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint8_t BitDepth = 0;
    std::uint8_t ColorType = 0;
    std::uint8_t Compression = 0;
    std::uint8_t Filter = 0;
    std::uint8_t Interlace = 0;

    std::string Palette;             // the PLTE bytes
    std::size_t PaletteCount = 0;    // entries: length div 3
    std::size_t PalettePosition = 0; // offset of the first palette byte
    bool HasPalette = false;

    std::string Transparency;             // the tRNS bytes
    std::size_t TransparencyPosition = 0; // offset of the chunk's length field
    bool HasTransparency = false;

    std::size_t FirstIDATPosition = 0; // offset of the first IDAT chunk's length field
    bool HasImageData = false;

    // 96 without a pHYs chunk. Wide enough for every 32-bit pixels-per-unit value.
    std::int64_t HorizontalDpi = 96;
    std::int64_t VerticalDpi = 96;
};

} // namespace vintrel
