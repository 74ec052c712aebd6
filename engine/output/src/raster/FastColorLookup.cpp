/*
 * Maps RGB colours to palette indexes through a 32768-cell cache, where each cell holds an index
 * or -1. The constructor seeds the cache with the palette's own colours. Search fills a cell with
 * the entry nearest by summed absolute channel difference.
 */
#include "raster/FastColorLookup.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace vintrel {

TFastColorLookup::TFastColorLookup(const TPaletteEntry* palette, int count)
    : FCount(std::clamp(count, 0, 256)), FCache(32768, -1)
{
    for (int i = 0; i < FCount; ++i) {
        const TPaletteEntry& entry = palette[i];
        FPalette[static_cast<std::size_t>(i)] = entry;
        // When several entries fall in one cell, the first one keeps it.
        std::int16_t& cell = FCache[CellOf(entry.Red, entry.Green, entry.Blue)];
        if (cell < 0)
            cell = static_cast<std::int16_t>(i);
    }
}

std::uint8_t TFastColorLookup::Search(std::size_t cell, std::uint8_t red, std::uint8_t green,
                                      std::uint8_t blue)
{
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i < FCount; ++i) {
        const TPaletteEntry& entry = FPalette[static_cast<std::size_t>(i)];
        const int distance = std::abs(int{entry.Red} - int{red}) +
                             std::abs(int{entry.Green} - int{green}) +
                             std::abs(int{entry.Blue} - int{blue});
        // Strict less-than keeps the lowest index on a tie; with no entries the result is 0.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    FCache[cell] = static_cast<std::int16_t>(best);
    return static_cast<std::uint8_t>(best);
}

} // namespace vintrel
