// Maps colours to the index of a near palette entry through a cache of 5-bit cells.
#pragma once

#include "raster/ColorQuantizer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vintrel {

class TFastColorLookup
{
public:
    // Takes the first count entries (at most 256). Each entry claims its own cell in advance,
    // the lowest index first, so a colour whose top five bits match an entry gets that entry
    // even where another one is nearer.
    TFastColorLookup(const TPaletteEntry* palette, int count);

    // The cached index of the colour's cell; on a miss, the entry with the smallest sum of
    // absolute channel differences (lowest index on ties), which the cell then keeps.
    std::uint8_t Lookup(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
    {
        const std::size_t cell = CellOf(red, green, blue);
        const std::int16_t cached = FCache[cell];
        if (cached >= 0)
            return static_cast<std::uint8_t>(cached);
        return Search(cell, red, green, blue);
    }

private:
    static std::size_t CellOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
    {
        return (std::size_t{blue} >> 3) << 10 | (std::size_t{green} >> 3) << 5 |
               std::size_t{red} >> 3;
    }
    std::uint8_t Search(std::size_t cell, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

    std::array<TPaletteEntry, 256> FPalette{};
    int FCount = 0;
    std::vector<std::int16_t> FCache; // 32768 cells, -1 while empty
};

} // namespace vintrel
