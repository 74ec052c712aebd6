/*
 * Tests FillMask, which paints the fill colour wherever a mask's alpha lets it through, and how
 * enlarged and reduced pictures are filtered. SetImageInterpolation decides whether an enlargement
 * blends, while a reduction is averaged either way.
 */
#include <vintrel/render/PDFBitmap.h>
#include <vintrel/render/Picasso.h>

#include "BitmapProbe.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace vintrel {
namespace {

std::set<std::tuple<int, int, int>> Colours(const TTestSurface& s)
{
    std::set<std::tuple<int, int, int>> colours;
    for (int y = 0; y < s.Bitmap.Height(); ++y)
        for (int x = 0; x < s.Bitmap.Width(); ++x) {
            const TRGB c = s.At(x, y);
            colours.insert({c.R, c.G, c.B});
        }
    return colours;
}

TEST(PicassoMaskTest, FillMaskPaintsTheFillColourThroughTheAlpha)
{
    TPDFBitmap mask(2, 1, TPDFPixelFormat::ARGB32);
    // Only alpha counts: the left pixel is opaque black and the right one fully transparent, so
    // red shows only on the left half of the 20 by 10 parallelogram.
    const std::uint8_t row[] = {0, 0, 0, 255, 0, 0, 0, 0};
    mask.SetRowRGBA(0, row);
    TTestSurface s(30, 20, true, true);
    s.Canvas.SetFillColor(PackColor(255, 0, 0));
    s.Canvas.FillMask(mask, 5, 5, 25, 5, 5, 15);
    EXPECT_EQ(s.At(8, 10), Red);
    EXPECT_EQ(s.At(22, 10), White);
    EXPECT_EQ(s.At(2, 10), White);
    EXPECT_EQ(s.At(8, 17), White);
    // The pattern's padding does not leak past the parallelogram.
    EXPECT_EQ(s.At(27, 10), White);
}

TEST(PicassoMaskTest, EnlargementsStayCrispUnlessInterpolated)
{
    TPDFBitmap picture(2, 1);
    const std::uint8_t row[] = {255, 0, 0, 0, 0, 255};
    picture.SetRowRGB(0, row);
    for (const bool interpolate : {false, true}) {
        TTestSurface s(40, 40, true, true);
        s.Canvas.SetImageInterpolation(interpolate);
        s.Canvas.DrawGraphic(picture, 0, 0, 40, 0, 0, 40);
        // Red and blue cover the whole surface, so more than two colours means the enlargement was
        // blended.
        EXPECT_EQ(Colours(s).size() > 2, interpolate) << Picture(s.Bitmap);
        // The hint holds for one picture only.
        TTestSurface t(40, 40, true, true);
        // Surface t never gets the hint and, with smoothing on, blends the enlargement.
        t.Canvas.DrawGraphic(picture, 0, 0, 40, 0, 0, 40);
        EXPECT_GT(Colours(t).size(), 2u);
    }
}

TEST(PicassoMaskTest, ReductionsAreFilteredEvenWithoutInterpolation)
{
    // A 1-pixel checkerboard reduced eight times averages to gray, not to black or white.
    TPDFBitmap picture(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::uint8_t v = (x + y) % 2 == 0 ? 255 : 0;
            picture.SetPixel(x, y, v, v, v);
        }
    TTestSurface s(8, 8, true, true);
    s.Canvas.SetImageInterpolation(false);
    s.Canvas.DrawGraphic(picture, 0, 0, 8, 0, 0, 8);
    // Each output pixel averages an 8 by 8 block that is half white and half black, which comes to
    // about 128.
    const TRGB c = s.At(4, 4);
    EXPECT_NEAR(c.R, 128, 40);
}

} // namespace
} // namespace vintrel
