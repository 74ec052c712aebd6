#include <vintrel/render/GenericShape.h>
#include <vintrel/render/GlyphMasks.h>
#include <vintrel/render/PDFBitmap.h>
#include <vintrel/render/Picasso.h>

#include "BitmapProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vintrel {
namespace {

// An "O"-like glyph in 1000-unit glyph space: an outer diamond with a counter wound the
// other way, curves and lines both.
TPDFGenericShape RingGlyph()
{
    TPDFGenericShape shape;
    shape.AddMoveTo(100, 0);
    shape.AddCurveTo(700, 0, 700, 700, 400, 700);
    shape.AddLineTo(100, 700);
    shape.AddClosePath();
    shape.AddMoveTo(250, 200);
    shape.AddLineTo(250, 500);
    shape.AddQuadTo(450, 500, 450, 200);
    shape.AddClosePath();
    return shape;
}

int MaxDifference(const TTestSurface& a, const TTestSurface& b)
{
    int worst = 0;
    for (int y = 0; y < a.Bitmap.Height(); ++y)
        for (int x = 0; x < a.Bitmap.Width(); ++x) {
            const TRGB p = a.At(x, y);
            const TRGB q = b.At(x, y);
            worst = std::max({worst, std::abs(p.R - q.R), std::abs(p.G - q.G),
                              std::abs(p.B - q.B)});
        }
    return worst;
}

TEST(GlyphMaskTest, MasksPaintWhatTheOutlineFillPaints)
{
    const TPDFGenericShape glyph = RingGlyph();
    TPDFGlyphMaskCache cache;
    // Whole, quarter and in-between pixel origins, upright and mirrored (the page flip).
    const double origins[][2] = {{10, 30}, {10.25, 30.5}, {11.13, 29.87}};
    for (const double scale : {0.03, -0.03}) {
        for (const auto& origin : origins) {
            const TPDFMatrix m = SetMatrix(0.03, 0, 0, scale, origin[0], origin[1]);
            TTestSurface outline(60, 60);
            outline.Canvas.SetFillColor(PackColor(0, 0, 160));
            outline.Canvas.NewPath();
            outline.Canvas.SetFillRule(FillRuleNonZero);
            ReplayShape(outline.Canvas, glyph, m);
            outline.Canvas.FillPath();

            TTestSurface masked(60, 60);
            masked.Canvas.SetGlyphMasks(&cache);
            masked.Canvas.SetFillColor(PackColor(0, 0, 160));
            ASSERT_TRUE(masked.Canvas.FillGlyph(glyph, m));
            // Within an eighth of a pixel of the true position: edge pixels differ a little,
            // nothing is missing or doubled.
            EXPECT_LE(MaxDifference(outline, masked), 110)
                << origin[0] << "," << origin[1] << " scale " << scale << "\n"
                << Picture(masked.Bitmap);
        }
    }
    // The quarter positions and the two matrices gave distinct masks; repeats reuse them.
    const std::size_t count = cache.Count();
    TTestSurface again(60, 60);
    again.Canvas.SetGlyphMasks(&cache);
    ASSERT_TRUE(again.Canvas.FillGlyph(glyph, SetMatrix(0.03, 0, 0, 0.03, 40, 40)));
    EXPECT_EQ(cache.Count(), count);
}

TEST(GlyphMaskTest, LargeGlyphsAndCanvasesWithoutACacheTakeTheOutlineRoad)
{
    const TPDFGenericShape glyph = RingGlyph();
    TTestSurface s(60, 60);
    EXPECT_FALSE(s.Canvas.FillGlyph(glyph, SetMatrix(0.03, 0, 0, 0.03, 5, 5)));
    TPDFGlyphMaskCache cache;
    s.Canvas.SetGlyphMasks(&cache);
    EXPECT_FALSE(s.Canvas.FillGlyph(glyph, SetMatrix(1, 0, 0, 1, 5, 5)));
    EXPECT_FALSE(s.Canvas.FillGlyph(glyph, SetMatrix(0.03, 0, 0, 0.03, 1e9, 5)));
    EXPECT_EQ(s.At(30, 30), White);
}

TEST(GlyphMaskTest, TheBudgetEmptiesTheCache)
{
    const TPDFGenericShape glyph = RingGlyph();
    TPDFGlyphMaskCache cache(16384);
    for (int i = 1; i <= 20; ++i)
        ASSERT_NE(cache.Find(glyph, SetMatrix(0.01 * i, 0, 0, 0.01 * i, 0, 0), 0, 0, true),
                  nullptr);
    // Over budget only by the mask that was just made (at most 144 x 144 bytes here).
    EXPECT_LE(cache.Bytes(), 16384u + 144u * 144u);
    EXPECT_LT(cache.Count(), 20u);
}

} // namespace
} // namespace vintrel
