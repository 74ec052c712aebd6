/*
 * Tests two monochrome dither engines, Stucki error diffusion and a plain threshold, through one
 * helper that dithers into a padded buffer and strips the padding. The tests check the
 * single-pixel luminance rule, that diffusion keeps a grey's share of white while the threshold
 * snaps it to all or nothing, that the second row is scanned right to left, and that a target too
 * small for the source is rejected.
 */
#include "TestBitmap.h"

#include "raster/DitherEngine.h"
#include "vintrel/output/OutputError.h"

#include <gtest/gtest.h>

#include <numeric>

namespace vintrel::test {
namespace {

// Returns one byte per pixel, row by row; the two padding bytes at each row's end must still hold
// the fill value 7 and are dropped.
std::vector<std::uint8_t> Dither(const TDitherEngine& engine, const TTestBitmap& bitmap)
{
    // A stride wider than the image, with guard bytes that must survive.
    const int stride = bitmap.Width() + 2;
    std::vector<std::uint8_t> target(static_cast<std::size_t>(stride * bitmap.Height()), 7);
    engine.DitherToMonochrome(bitmap.View(), target.data(), stride);
    std::vector<std::uint8_t> packed;
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < stride; ++x) {
            const std::uint8_t value = target[static_cast<std::size_t>(y * stride + x)];
            if (x < bitmap.Width())
                packed.push_back(value);
            else
                EXPECT_EQ(value, 7) << "guard byte overwritten";
        }
    }
    return packed;
}

double WhiteShare(const std::vector<std::uint8_t>& bits)
{
    // Bits are 0 or 1, so their sum over the count is the share of white pixels.
    return static_cast<double>(std::accumulate(bits.begin(), bits.end(), 0)) /
           static_cast<double>(bits.size());
}

TEST(DitherEngine, DecidesSinglePixelsByWeightedLuminance)
{
    // 77 r + 150 g + 29 b must exceed 127 * 256 = 32512 for white.
    const struct
    {
        TRGB Color;
        std::uint8_t Bit;
    } cases[] = {
        {{0, 0, 0}, 0},       {{255, 255, 255}, 1}, {{127, 127, 127}, 0}, // exactly 32512
        {{128, 128, 128}, 1}, {{0, 217, 0}, 1},     {{255, 0, 255}, 0},
    };
    const TStuckiDither stucki;
    const TThresholdDither threshold;
    // Example: (0, 217, 0) gives 150 * 217 = 32550, just over 32512, so white; (255, 0, 255) gives
    // 106 * 255 = 27030, so black. A lone pixel has no neighbour to pass error to, so both engines
    // must agree.
    for (const auto& c : cases) {
        const TTestBitmap bitmap(1, 1, c.Color);
        EXPECT_EQ(Dither(stucki, bitmap)[0], c.Bit)
            << int{c.Color.Red} << "," << int{c.Color.Green};
        EXPECT_EQ(Dither(threshold, bitmap)[0], c.Bit);
    }
}

TEST(DitherEngine, DiffusionKeepsTheGreyLevelAndThresholdDoesNot)
{
    const TStuckiDither stucki;
    const TThresholdDither threshold;
    for (const int grey : {0, 20, 64, 127, 128, 200, 255}) {
        const TTestBitmap bitmap(63, 41,
                                 {static_cast<std::uint8_t>(grey), static_cast<std::uint8_t>(grey),
                                  static_cast<std::uint8_t>(grey)});
        const double target = grey / 255.0;
        // A tolerance of 0.02 over 63 * 41 = 2583 pixels allows about 52 pixels of drift.
        EXPECT_NEAR(WhiteShare(Dither(stucki, bitmap)), target, 0.02) << grey;
        // Grey 127 sits exactly at the threshold and stays black, as in the single-pixel cases.
        EXPECT_EQ(WhiteShare(Dither(threshold, bitmap)), grey > 127 ? 1.0 : 0.0) << grey;
    }
}

TEST(DitherEngine, SecondRowRunsRightToLeft)
{
    // Worked by hand: row 0 (140, 255, 255) is all white and leaves errors -1032, -684, -426
    // (times 42) under row 1. Row 1, grey 140, taken from the right: 131 -> white, then
    // 101 -> black, then 124 -> black. Taken left to right it would come out 0 1 0.
    TTestBitmap bitmap(3, 2, {140, 140, 140});
    bitmap.Set(1, 0, {255, 255, 255});
    bitmap.Set(2, 0, {255, 255, 255});
    EXPECT_EQ(Dither(TStuckiDither(), bitmap), (std::vector<std::uint8_t>{1, 1, 1, 0, 0, 1}));
    // Threshold ignores neighbours, so grey 140 is white everywhere.
    EXPECT_EQ(Dither(TThresholdDither(), bitmap), (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1}));
}

TEST(DitherEngine, RejectsATargetThatCannotHoldTheSource)
{
    const TTestBitmap bitmap(4, 2);
    std::vector<std::uint8_t> target(8);
    // A null target throws, and so does a stride of 3, narrower than the 4-pixel width; a stride
    // equal to the width fits 4 x 2 into 8 bytes.
    EXPECT_THROW(TStuckiDither().DitherToMonochrome(bitmap.View(), nullptr, 4), EOutputError);
    EXPECT_THROW(TStuckiDither().DitherToMonochrome(bitmap.View(), target.data(), 3), EOutputError);
    EXPECT_NO_THROW(TStuckiDither().DitherToMonochrome(bitmap.View(), target.data(), 4));
}

} // namespace
} // namespace vintrel::test
