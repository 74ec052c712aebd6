// Input that would overflow or stop the drawing library: far coordinates, non-numbers and
// calls that leave the library in an error state.
#include <vintrel/render/Picasso.h>

#include "BitmapProbe.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace vintrel {
namespace {

const TColor RedColor = PackColor(255, 0, 0);

// The region x >= 0, y >= x / 10 of a 20 x 20 surface, drawn with one far vertex on the line
// y = x / 10. Moving that vertex to the guard box corner by clamping each coordinate would
// turn the line into y = x and empty the probed pixel (19, 3).
TEST(PicassoShieldTest, FarVerticesKeepTheirEdgeDirections)
{
    const struct
    {
        const char* Name;
        std::function<void(TPDFGenericCanvas&)> Build;
    } cases[] = {
        {"line",
         [](TPDFGenericCanvas& c) {
             c.MoveTo(0, 0);
             c.LineTo(1e9, 1e8);
             c.LineTo(0, 1e8);
             c.ClosePath();
         }},
        {"curve with far control points",
         [](TPDFGenericCanvas& c) {
             c.MoveTo(0, 0);
             c.CurveTo(1e11, 1e10, 2e11, 2e10, 1e9, 1e8);
             c.LineTo(0, 1e8);
             c.ClosePath();
         }},
        {"far start, even-odd",
         [](TPDFGenericCanvas& c) {
             c.SetFillRule(FillRuleEvenOdd);
             c.MoveTo(0, 1e8);
             c.LineTo(0, 0);
             c.LineTo(1e9, 1e8);
         }},
        {"far vertices around the page",
         [](TPDFGenericCanvas& c) {
             c.MoveTo(-1e12, -1e11);
             c.LineTo(1e12, 1e11);
             c.LineTo(-1e12, 1e12);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestSurface s(20, 20, false);
        s.Canvas.SetFillColor(RedColor);
        s.Canvas.SetFillRule(FillRuleNonZero);
        s.Canvas.NewPath();
        c.Build(s.Canvas);
        s.Canvas.FillPath();
        EXPECT_EQ(s.At(19, 3), Red) << Picture(s.Bitmap);
        EXPECT_EQ(s.At(19, 0), White);
        EXPECT_EQ(s.At(0, 19), Red);
    }
}

TEST(PicassoShieldTest, FarStrokesAndClipsStillDrawTheirVisiblePart)
{
    TTestSurface s(20, 20, false);
    s.Canvas.SetClipPending(FillRuleNonZero);
    s.Canvas.NewPath();
    s.Canvas.MoveTo(-1e15, -1e15);
    s.Canvas.LineTo(10, -1e15);
    s.Canvas.LineTo(10, 1e15);
    s.Canvas.LineTo(-1e15, 1e15);
    s.Canvas.EndPath(); // left half
    s.Canvas.SetStrokeColor(RedColor);
    s.Canvas.SetLineWidth(1);
    s.Canvas.SetDash(std::vector<double>{2, 2}, 0);
    s.Canvas.NewPath();
    s.Canvas.MoveTo(-1e9, 10.5);
    s.Canvas.LineTo(1e9, 10.5);
    s.Canvas.CurveTo(1e10, 1e10, -1e10, 1e10, -1e9, 5.5);
    s.Canvas.StrokePath();
    int red = 0;
    for (int x = 0; x < 20; ++x) {
        red += s.At(x, 10) == Red ? 1 : 0;
        EXPECT_EQ(s.At(x, 9), White);
    }
    // Dashed along the visible half only.
    EXPECT_GE(red, 3);
    EXPECT_LE(red, 7) << Picture(s.Bitmap);
    EXPECT_EQ(s.At(15, 10), White);
}

TEST(PicassoShieldTest, NonFinitePointsAreDropped)
{
    const double nan = std::nan("");
    const double inf = INFINITY;
    TTestSurface s;
    s.Canvas.SetFillColor(RedColor);
    s.Canvas.NewPath();
    s.Canvas.MoveTo(nan, 0);
    s.Canvas.MoveTo(0, 0);
    s.Canvas.LineTo(20, 0);
    s.Canvas.LineTo(inf, 5);
    s.Canvas.CurveTo(1, 2, 3, 4, 5, nan);
    s.Canvas.QuadTo(nan, 1, 2, 3);
    s.Canvas.LineTo(20, 20);
    s.Canvas.LineTo(0, 20);
    s.Canvas.FillPath();
    EXPECT_EQ(s.At(10, 10), Red);
    EXPECT_EQ(s.At(19, 19), Red);
}

TEST(PicassoShieldTest, LibraryErrorDoesNotEndThePage)
{
    TTestSurface s;
    s.Canvas.SetClipPending(FillRuleNonZero);
    s.Canvas.NewPath();
    AddRect(s.Canvas, 0, 0, 10, 20);
    s.Canvas.EndPath();

    // What an unshielded all-zero dash does to the context.
    const double zeros[] = {0, 0};
    cairo_set_dash(s.Canvas.CairoContext(), zeros, 2, 0);
    ASSERT_NE(cairo_status(s.Canvas.CairoContext()), CAIRO_STATUS_SUCCESS);

    FillRect(s.Canvas, 0, 0, 20, 20, RedColor); // lost with the failed context
    FillRect(s.Canvas, 0, 0, 20, 20, RedColor);
    EXPECT_EQ(cairo_status(s.Canvas.CairoContext()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(s.At(5, 5), Red);
    EXPECT_EQ(s.At(15, 5), White) << "the clip survives";
    EXPECT_EQ(s.Canvas.ClipDepth(), 1u);

    // Pens set before the failure are used again.
    s.Canvas.SetStrokeColor(PackColor(0, 0, 255));
    s.Canvas.SetDash(std::vector<double>{1, 1}, 0);
    s.Canvas.SetLineWidth(2);
    s.Canvas.NewPath();
    s.Canvas.MoveTo(0, 15);
    s.Canvas.LineTo(10, 15);
    s.Canvas.StrokePath();
    EXPECT_EQ(s.At(1, 15), Blue) << Picture(s.Bitmap);
    EXPECT_EQ(s.At(3, 15), Red);
}

TEST(PicassoShieldTest, HugeMiterAndPenStayInRange)
{
    TTestSurface s(20, 20, false);
    s.Canvas.SetStrokeColor(RedColor);
    s.Canvas.SetLineWidth(1e12);
    s.Canvas.SetMiterLimit(1e9);
    s.Canvas.NewPath();
    s.Canvas.MoveTo(-3e6, 10);
    s.Canvas.LineTo(3.9e6, 10);
    s.Canvas.LineTo(-3e6, 11);
    s.Canvas.StrokePath();
    EXPECT_EQ(cairo_status(s.Canvas.CairoContext()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(s.At(10, 10), Red);
    EXPECT_EQ(s.At(0, 0), Red);
}

} // namespace
} // namespace vintrel
