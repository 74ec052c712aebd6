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
// y = x / 10. Clamping each coordinate of that vertex to a box would turn the line towards
// y = x and empty the probed pixel (19, 3); left to Cairo, such edges wrap around or vanish.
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
        for (bool antiAlias : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.Name << (antiAlias ? ", anti-aliased" : ""));
            TTestSurface s(20, 20, antiAlias);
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
    s.Canvas.NewPath();
    s.Canvas.MoveTo(-1e9, 10.5);
    s.Canvas.LineTo(1e9, 10.5);
    s.Canvas.CurveTo(1e10, 1e10, -1e10, 1e10, -1e9, 5.5);
    s.Canvas.StrokePath();
    for (int x = 0; x < 20; ++x) {
        EXPECT_EQ(s.At(x, 10), x < 10 ? Red : White) << x << "\n" << Picture(s.Bitmap);
        EXPECT_EQ(s.At(x, 9), White);
    }
}

std::string Row(const TTestSurface& s, int y)
{
    std::string row;
    for (int x = 0; x < s.Bitmap.Width(); ++x) {
        const TRGB c = s.At(x, y);
        row += c == Red ? 'r' : c == White ? '.' : '+';
    }
    return row;
}

// A dash of 2 on, 3 off along y = 10.5: a path that comes from far away, or leaves the
// surface and comes back, keeps the dashes where the whole path puts them.
TEST(PicassoShieldTest, DashesKeepTheirPlaceAcrossFarSegments)
{
    const struct
    {
        const char* Name;
        std::function<void(TPDFGenericCanvas&)> Build;
        double ReferencePhase; // of the same dash on (0, 10.5) -> (40, 10.5)
    } cases[] = {
        {"from far left",
         [](TPDFGenericCanvas& c) {
             c.MoveTo(-1e6 - 2, 10.5);
             c.LineTo(40, 10.5);
         },
         2},
        {"out and back",
         [](TPDFGenericCanvas& c) {
             c.MoveTo(0, 3.5);
             c.LineTo(-1e6 - 1, 3.5);
             c.LineTo(-1e6 - 1, 10.5);
             c.LineTo(0, 10.5);
             c.LineTo(40, 10.5);
         },
         (1e6 + 1 + 7 + 1e6 + 1) - 5 * 400001},
        {"through a far curve",
         [](TPDFGenericCanvas& c) {
             c.MoveTo(0, 3.5);
             c.CurveTo(-3e5, 3.5, -3e5, 10.5, 0, 10.5);
             c.LineTo(40, 10.5);
         },
         -1},
    };
    for (bool antiAlias : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.Name << (antiAlias ? ", anti-aliased" : ""));
            TTestSurface far(40, 12, antiAlias);
            far.Canvas.SetStrokeColor(RedColor);
            far.Canvas.SetLineWidth(1);
            far.Canvas.SetMiterLimit(10);
            far.Canvas.SetDash(std::vector<double>{2, 3}, 0);
            far.Canvas.NewPath();
            c.Build(far.Canvas);
            far.Canvas.StrokePath();
            const std::string row = Row(far, 10);
            if (c.ReferencePhase < 0) {
                // The far curve's length is computed, not measured as Cairo does, so the
                // phase may be off by a fraction of a pixel: check the pattern when aliased.
                if (!antiAlias) {
                    EXPECT_NE(row.find("rr...rr...rr"), std::string::npos) << row;
                }
                continue;
            }
            TTestSurface near(40, 12, antiAlias);
            near.Canvas.SetStrokeColor(RedColor);
            near.Canvas.SetLineWidth(1);
            near.Canvas.SetMiterLimit(10);
            near.Canvas.SetDash(std::vector<double>{2, 3}, c.ReferencePhase);
            near.Canvas.NewPath();
            near.Canvas.MoveTo(0, 10.5);
            near.Canvas.LineTo(40, 10.5);
            near.Canvas.StrokePath();
            EXPECT_EQ(row, Row(near, 10));
        }
    }
}

TEST(PicassoShieldTest, EndlesslyDashedPathsAreStrokedSolid)
{
    TTestSurface s;
    s.Canvas.SetStrokeColor(RedColor);
    s.Canvas.SetLineWidth(1);
    s.Canvas.SetDash(std::vector<double>{0.5, 0.5}, 0);
    s.Canvas.NewPath();
    s.Canvas.MoveTo(-1e7, 10.5);
    s.Canvas.LineTo(1e7, 10.5);
    s.Canvas.StrokePath();
    EXPECT_EQ(Row(s, 10), std::string(20, 'r'));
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
