#include "TestBitmap.h"

#include "raster/ColorQuantizer.h"
#include "raster/FastColorLookup.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vintrel::test {
namespace {

TPaletteEntry EntryOf(TRGB color)
{
    return {color.Red, color.Green, color.Blue};
}

bool InPalette(const TIndexedBitmap& image, TRGB color)
{
    const auto end = image.Palette.begin() + image.ColorCount;
    return std::find(image.Palette.begin(), end, EntryOf(color)) != end;
}

TEST(ColorQuantizer, AColourInAMergedCubeJoinsTheMergedLeaf)
{
    // Row 0: 255 colours in distinct 7-bit cubes, then (2,2,2) and (3,3,3), which share one
    // cube created last. 257 leaves: the row-end reduction merges exactly that cube.
    // Row 1: (2,2,3) falls into the merged cube and must join that leaf; grown as a new leaf
    // below it, the count would go to 257 and cut away another colour.
    const int width = 257;
    TTestBitmap bitmap(width, 2);
    std::vector<TRGB> distinct;
    for (int i = 0; i < 255; ++i) {
        const TRGB color{static_cast<std::uint8_t>((i % 128) * 2),
                         static_cast<std::uint8_t>(100 + (i / 128) * 2), 200};
        distinct.push_back(color);
        bitmap.Set(i, 0, color);
    }
    bitmap.Set(255, 0, {2, 2, 2});
    bitmap.Set(256, 0, {3, 3, 3});
    for (int x = 0; x < width; ++x)
        bitmap.Set(x, 1, {2, 2, 3});

    TColorQuantizer quantizer;
    const TIndexedBitmap image = quantizer.Quantize(bitmap.View());
    EXPECT_EQ(image.ColorCount, 256);
    for (const TRGB color : distinct)
        EXPECT_TRUE(InPalette(image, color)) << int{color.Red} << "," << int{color.Green};
    const std::uint8_t merged = image.Pixels[255];
    EXPECT_EQ(image.Pixels[256], merged);
    for (int x = 0; x < width; ++x)
        ASSERT_EQ(image.Pixels[static_cast<std::size_t>(width + x)], merged);
    // The leaf's average takes in all 259 pixels: (2 + 3 + 257 * 3) / 259 in blue.
    EXPECT_EQ(image.Palette[merged], (TPaletteEntry{2, 2, 2}));
}

TEST(ColorQuantizer, ManyColoursOverManyRowsStayWithinThePalette)
{
    for (const int width : {1, 300, 1000}) {
        const TTestBitmap bitmap = NoiseBitmap(width, 40, static_cast<std::uint32_t>(width));
        TColorQuantizer quantizer;
        const TIndexedBitmap image = quantizer.Quantize(bitmap.View());
        ASSERT_GE(image.ColorCount, 1);
        ASSERT_LE(image.ColorCount, 256);
        for (const std::uint8_t index : image.Pixels)
            ASSERT_LT(index, image.ColorCount) << width;
        for (std::size_t i = static_cast<std::size_t>(image.ColorCount); i < 256; ++i)
            ASSERT_EQ(image.Palette[i], TPaletteEntry{});
    }
}

TEST(ColorQuantizer, AveragesOverMoreThanFourBillionChannelUnits)
{
    // 17.2 million white pixels sum to more than 2^32 in every channel.
    TTestBitmap bitmap(4100, 4200);
    TColorQuantizer quantizer;
    const TIndexedBitmap image = quantizer.Quantize(bitmap.View());
    ASSERT_EQ(image.ColorCount, 1);
    EXPECT_EQ(image.Palette[0], (TPaletteEntry{255, 255, 255}));
}

TEST(FastColorLookup, CellCacheAndNearestSearch)
{
    const TPaletteEntry palette[] = {{0, 0, 0}, {6, 6, 6}, {100, 100, 100}, {200, 0, 0}, {8, 0, 0}};
    TFastColorLookup lookup(palette, 5);
    const struct
    {
        TRGB Color;
        int Index;
    } cases[] = {
        {{6, 6, 6}, 0},                          // entry 1's own cell was claimed by entry 0 first
        {{100, 100, 100}, 2}, {{53, 53, 53}, 1}, // tie between 1 and 2 (141 each): the lower index
        {{190, 10, 5}, 3},    {{10, 1, 1}, 4},   // its own cell
        {{101, 99, 102}, 2},                     // cell of entry 2
        {{120, 120, 120}, 2},                    // a miss, then cached
        {{123, 121, 124}, 2},                    // same cell, from the cache
    };
    for (const auto& c : cases)
        EXPECT_EQ(lookup.Lookup(c.Color.Red, c.Color.Green, c.Color.Blue), c.Index)
            << int{c.Color.Red} << "," << int{c.Color.Green} << "," << int{c.Color.Blue};
}

} // namespace
} // namespace vintrel::test
