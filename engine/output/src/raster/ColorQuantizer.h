// Octree colour quantiser: reduces a 24-bit bitmap to a palette of at most 256 colours.
#pragma once

#include "raster/BitmapView.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vintrel {

struct TPaletteEntry
{
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;

    bool operator==(const TPaletteEntry&) const = default;
};

// An 8-bit bitmap: one palette index per pixel, rows top to bottom without padding.
struct TIndexedBitmap
{
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Pixels;
    std::array<TPaletteEntry, 256> Palette{}; // slots from ColorCount on are zero and unused
    int ColorCount = 0;
};

class TColorQuantizer
{
public:
    // maxColors 1..256 and colorBits 1..8 (tree depth); other values are clamped.
    explicit TColorQuantizer(int maxColors = 256, int colorBits = 8);

    // Builds the palette from every pixel, then maps each pixel to its nearest palette colour
    // through TFastColorLookup.
    TIndexedBitmap Quantize(const TBitmapView& bitmap);

private:
    struct TOctreeNode
    {
        // 64-bit sums: 32-bit ones overflow once a leaf gathers 16.8 million white pixels,
        // which one 600 dpi page does.
        std::uint64_t PixelCount = 0;
        std::uint64_t RedSum = 0;
        std::uint64_t GreenSum = 0;
        std::uint64_t BlueSum = 0;
        std::array<std::int32_t, 8> Children{};
        std::int32_t Next = -1;
        std::int16_t PaletteIndex = -1;
        bool IsLeaf = false;
    };

    // Direct-mapped memo of colour -> leaf. A reduction frees leaves, so it starts a new
    // generation and every older entry is stale; between reductions a colour's leaf stays put.
    struct TLeafMemo
    {
        std::uint32_t Color = 0;
        std::uint32_t Generation = 0;
        std::int32_t Leaf = 0;
    };

    void Reset(int width);
    void AddRun(std::uint32_t pixel, std::uint32_t count);
    std::int32_t NewNode(int level);
    void FreeNode(std::int32_t node);
    std::int32_t AddColor(std::uint32_t pixel); // the leaf the colour belongs to, made if missing
    bool Reduce();
    void BuildPalette(std::int32_t node, TIndexedBitmap& image);

    int FMaxColors;
    int FColorBits;
    int FLeafCount = 0;
    std::vector<TOctreeNode> FNodes; // index 0 is the root; a child index of 0 means none
    std::vector<std::int32_t> FFreeNodes;
    std::array<std::int32_t, 8> FReducible{}; // per level, newest first, -1 when empty
    std::vector<TLeafMemo> FMemo;
    std::uint32_t FGeneration = 0;
};

} // namespace vintrel
