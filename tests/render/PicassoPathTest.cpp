/*
 * Tests filling and stroking paths on the picture canvas. A path starts with NewPath, collects
 * segments, and is painted by FillPath, StrokePath or FillStrokePath with the fill rule, colours,
 * alpha and pen settings in force. The tests pin which rule applies when it changes mid-path. They
 * also check how caps, joins, the miter limit and dashes shape a stroke, and how invalid widths
 * and dash arrays fall back.
 */
#include <vintrel/render/Picasso.h>

#include "BitmapProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>
#include <vector>

namespace vintrel {
namespace {

const TColor RedColor = PackColor(255, 0, 0);

// Outer square 2..18 and inner square 6..14, both clockwise.
void AddNestedSquares(TPDFGenericCanvas& canvas)
{
    // With both squares turning the same way, the inner one has winding 2 under nonzero and is a
    // hole under even-odd.
    AddRect(canvas, 2, 2, 18, 18);
    AddRect(canvas, 6, 6, 14, 14);
}

TEST(PicassoPathTest, FillRuleIsTakenFromTheRuleInForceForThePath)
{
    const struct
    {
        const char* Name;
        int RuleBeforeNewPath;
        int RuleAfterNewPath; // -1: none
        TRGB Centre;
    } cases[] = {
        {"nonzero", FillRuleNonZero, -1, Red},
        {"even-odd", FillRuleEvenOdd, -1, White},
        {"unset rule fills even-odd", FillRuleUnset, -1, White},
        {"changed while building", FillRuleEvenOdd, FillRuleNonZero, Red},
        {"changed to even-odd while building", FillRuleNonZero, FillRuleEvenOdd, White},
        {"zero leaves the path's rule", FillRuleNonZero, FillRuleUnset, Red},
    };
    // The rule in force at FillPath decides, except that setting it to unset after NewPath keeps
    // the earlier rule. A rule left unset before NewPath fills even-odd.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestSurface s;
        s.Canvas.SetFillColor(RedColor);
        s.Canvas.SetFillRule(c.RuleBeforeNewPath);
        s.Canvas.NewPath();
        AddNestedSquares(s.Canvas);
        if (c.RuleAfterNewPath >= 0) {
            s.Canvas.SetFillRule(c.RuleAfterNewPath);
        }
        s.Canvas.FillPath();
        EXPECT_EQ(s.At(10, 10), c.Centre) << Picture(s.Bitmap);
        EXPECT_EQ(s.At(3, 10), Red);
        EXPECT_EQ(s.At(0, 0), White);
    }
}

TEST(PicassoPathTest, WithoutAntiAliasingOnlyPureColoursAppear)
{
    for (bool antiAlias : {false, true}) {
        SCOPED_TRACE(antiAlias);
        TTestSurface s(40, 40, antiAlias);
        s.Canvas.SetFillColor(RedColor);
        s.Canvas.SetFillRule(FillRuleNonZero);
        s.Canvas.NewPath();
        // Fractional coordinates and curved edges leave partly covered pixels along every edge, so
        // only aliased drawing can stay at exactly red, blue and white.
        s.Canvas.MoveTo(3.3, 20);
        s.Canvas.CurveTo(3.3, 5, 30, 2.7, 36.1, 20);
        s.Canvas.QuadTo(20, 41, 3.3, 20);
        s.Canvas.FillPath();
        s.Canvas.SetStrokeColor(PackColor(0, 0, 255));
        s.Canvas.SetLineWidth(1.7);
        s.Canvas.NewPath();
        s.Canvas.MoveTo(1.2, 38.9);
        s.Canvas.LineTo(38.3, 27.4);
        s.Canvas.StrokePath();

        std::set<std::tuple<int, int, int>> colours;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                const TRGB c = s.At(x, y);
                colours.insert({c.R, c.G, c.B});
            }
        }
        if (antiAlias) {
            EXPECT_GT(colours.size(), 3u);
        } else {
            EXPECT_EQ(colours.size(), 3u) << Picture(s.Bitmap);
        }
    }
}

TEST(PicassoPathTest, TwoPointPathHasNoAreaButStrokes)
{
    TTestSurface s;
    s.Canvas.SetFillColor(RedColor);
    s.Canvas.SetStrokeColor(RedColor);
    s.Canvas.SetLineWidth(1);
    s.Canvas.NewPath();
    s.Canvas.MoveTo(2, 10.5);
    s.Canvas.LineTo(18, 10.5);
    s.Canvas.FillPath();
    // Picture prints white pixels as dots, so a string of only dots and newlines means the fill
    // painted nothing.
    EXPECT_EQ(Picture(s.Bitmap).find_first_not_of(".\n"), std::string::npos);

    s.Canvas.NewPath();
    s.Canvas.MoveTo(2, 10.5);
    s.Canvas.LineTo(18, 10.5);
    // A width-1 pen centred on y 10.5 covers row 10 exactly and leaves row 9 white.
    s.Canvas.StrokePath();
    EXPECT_EQ(s.At(10, 10), Red);
    EXPECT_EQ(s.At(10, 9), White);
}

TEST(PicassoPathTest, SegmentAfterClosePathStartsFromTheLastPointGiven)
{
    TTestSurface s;
    s.Canvas.SetStrokeColor(RedColor);
    s.Canvas.SetLineWidth(1);
    s.Canvas.NewPath();
    s.Canvas.MoveTo(2.5, 2.5);
    s.Canvas.LineTo(10.5, 2.5);
    s.Canvas.LineTo(10.5, 10.5);
    s.Canvas.ClosePath();
    // From the last point, (10.5, 10.5), the segment stays on row 10. From the subpath start,
    // (2.5, 2.5), it would slope by 0.5 and pass (14.5, 8.5), which is the pixel checked below.
    s.Canvas.LineTo(18.5, 10.5);
    s.Canvas.StrokePath();
    EXPECT_EQ(s.At(15, 10), Red) << Picture(s.Bitmap);
    EXPECT_EQ(s.At(14, 8), White) << "the segment must not start at the subpath's start";
}

TEST(PicassoPathTest, SegmentsWithoutNewPathDrawNothing)
{
    TTestSurface s;
    s.Canvas.SetStrokeColor(RedColor);
    // No NewPath came first, so the stroke must paint nothing.
    s.Canvas.MoveTo(2, 10.5);
    s.Canvas.LineTo(18, 10.5);
    s.Canvas.StrokePath();
    EXPECT_EQ(s.At(10, 10), White);
}

TEST(PicassoPathTest, AlphaBlendsOverTheBackground)
{
    TTestSurface s;
    s.Canvas.SetFillColor(RedColor);
    s.Canvas.SetFillAlpha(0.5);
    s.Canvas.NewPath();
    AddRect(s.Canvas, 0, 0, 10, 20);
    s.Canvas.FillPath();
    s.Canvas.SetStrokeColor(PackColor(0, 0, 255));
    s.Canvas.SetStrokeAlpha(0.25);
    s.Canvas.SetLineWidth(4);
    s.Canvas.NewPath();
    s.Canvas.MoveTo(15, 0);
    s.Canvas.LineTo(15, 20);
    s.Canvas.StrokePath();
    // Half-alpha red over white gives 255 × 0.5 ≈ 127 in green and blue. Quarter-alpha blue gives
    // 255 × 0.75 ≈ 191 in red and green.
    EXPECT_TRUE(Near(s.At(5, 5), TRGB{255, 127, 127}, 2)) << s.At(5, 5);
    EXPECT_TRUE(Near(s.At(15, 5), TRGB{191, 191, 255}, 2)) << s.At(15, 5);
}

TEST(PicassoPathTest, FillThenStrokeUsesBothPaints)
{
    TTestSurface s;
    s.Canvas.SetFillColor(RedColor);
    s.Canvas.SetStrokeColor(PackColor(0, 0, 255));
    s.Canvas.SetLineWidth(2);
    s.Canvas.NewPath();
    AddRect(s.Canvas, 4, 4, 16, 16);
    // The stroke lands on top of the fill. A width-2 pen centred on the edges at 4 and 16 turns
    // columns 3 to 4 and rows 15 to 16 blue.
    s.Canvas.FillStrokePath();
    EXPECT_EQ(s.At(10, 10), Red);
    EXPECT_EQ(s.At(4, 10), Blue);
    EXPECT_EQ(s.At(10, 15), Blue);
}

// A horizontal line from x 5 to 15 along y = 10, 4 pixels wide.
TEST(PicassoPathTest, LineCaps)
{
    const struct
    {
        int Cap;
        TRGB JustBefore; // pixel (4, 10)
        TRGB Corner;     // pixel (3, 8)
    } cases[] = {{0, White, White}, {1, Red, White}, {2, Red, Red}, {7, White, White}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Cap);
        TTestSurface s(20, 20, false);
        s.Canvas.SetStrokeColor(RedColor);
        s.Canvas.SetLineWidth(4);
        s.Canvas.SetLineCap(c.Cap);
        s.Canvas.NewPath();
        s.Canvas.MoveTo(5, 10);
        s.Canvas.LineTo(15, 10);
        s.Canvas.StrokePath();
        EXPECT_EQ(s.At(4, 10), c.JustBefore) << Picture(s.Bitmap);
        EXPECT_EQ(s.At(3, 8), c.Corner);
    }
}

// A corner at (10, 10) going right then down, 6 pixels wide: its outer corner is top right.
TEST(PicassoPathTest, LineJoinsAndMiterLimit)
{
    const struct
    {
        int Join;
        double MiterLimit;
        TRGB Near; // pixel (11, 7)
        TRGB Tip;  // pixel (12, 7)
    } cases[] = {{0, 10, Red, Red},
                 {1, 10, Red, White},
                 {2, 10, White, White},
                 {0, 1.2, White, White},
                 {0, 0, White, White}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Join << " " << c.MiterLimit);
        TTestSurface s(20, 20, false);
        s.Canvas.SetStrokeColor(RedColor);
        s.Canvas.SetLineWidth(6);
        s.Canvas.SetLineJoin(c.Join);
        s.Canvas.SetMiterLimit(c.MiterLimit);
        s.Canvas.NewPath();
        s.Canvas.MoveTo(2, 10);
        s.Canvas.LineTo(10, 10);
        s.Canvas.LineTo(10, 18);
        s.Canvas.StrokePath();
        EXPECT_EQ(s.At(11, 7), c.Near) << Picture(s.Bitmap);
        EXPECT_EQ(s.At(12, 7), c.Tip);
    }
}

// A 2-pixel pen along row 10 from x 0 to 20; dash lengths are in multiples of the width.
std::string DashedRow(std::vector<double> dash, double phase)
{
    TTestSurface s(20, 20, false);
    s.Canvas.SetStrokeColor(RedColor);
    s.Canvas.SetLineWidth(2);
    s.Canvas.SetDash(dash, phase);
    s.Canvas.NewPath();
    s.Canvas.MoveTo(0, 10);
    s.Canvas.LineTo(20, 10);
    s.Canvas.StrokePath();
    std::string row;
    for (int x = 0; x < 20; ++x) {
        // Each pixel becomes r for red, a dot for white and + for anything blended.
        row += s.At(x, 10) == Red ? 'r' : s.At(x, 10) == White ? '.' : '+';
    }
    // The pen keeps working after whatever dash was given.
    FillRect(s.Canvas, 0, 0, 20, 2, RedColor);
    EXPECT_EQ(s.At(10, 1), Red);
    return row;
}

TEST(PicassoPathTest, DashesAndInvalidDashesDrawSolid)
{
    const double nan = std::nan("");
    const struct
    {
        const char* Name;
        std::vector<double> Dash;
        double Phase;
        const char* Row;
    } cases[] = {
        {"solid", {}, 0, "rrrrrrrrrrrrrrrrrrrr"},
        {"2 on 2 off", {2, 2}, 0, "rrrr....rrrr....rrrr"},
        {"phase", {2, 2}, 1, "rr....rrrr....rrrr.."},
        {"odd count repeats", {1}, 0, "rr..rr..rr..rr..rr.."},
        {"all zeros", {0, 0}, 0, "rrrrrrrrrrrrrrrrrrrr"},
        {"negative entry", {2, -1}, 0, "rrrrrrrrrrrrrrrrrrrr"},
        {"not a number", {nan, 2}, 0, "rrrrrrrrrrrrrrrrrrrr"},
        {"zero-length gaps", {2, 0}, 0, "rrrrrrrrrrrrrrrrrrrr"},
        {"bad phase is 0", {2, 2}, nan, "rrrr....rrrr....rrrr"},
    };
    // A single entry serves as both dash and gap, 1 × 2 pixels each. All-zero, negative, NaN and
    // zero-gap arrays stroke solid, and a NaN phase counts as 0.
    for (const auto& c : cases) {
        EXPECT_EQ(DashedRow(c.Dash, c.Phase), c.Row) << c.Name;
    }
}

TEST(PicassoPathTest, PenWidthIsShielded)
{
    const struct
    {
        double Width;
        int Rows; // painted rows of a line along y = 10
    } cases[] = {{0, 1}, {1e-7, 1}, {-4, 4}, {std::nan(""), 1}, {4, 4}};
    // Zero, tiny and NaN widths give the thinnest line, one row high, and a negative width is used
    // by its size.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Width);
        TTestSurface s(20, 20, false);
        s.Canvas.SetStrokeColor(RedColor);
        s.Canvas.SetLineWidth(c.Width);
        s.Canvas.NewPath();
        s.Canvas.MoveTo(0, 10.5);
        s.Canvas.LineTo(20, 10.5);
        s.Canvas.StrokePath();
        int rows = 0;
        for (int y = 0; y < 20; ++y) {
            rows += s.At(10, y) == Red ? 1 : 0;
        }
        // Odd widths centred on a pixel centre cover whole pixels; even widths split the
        // edge pixels, which aliased drawing rounds one way.
        EXPECT_NEAR(rows, c.Rows, c.Rows % 2 == 0 ? 1 : 0) << Picture(s.Bitmap);
    }
}

TEST(PicassoPathTest, QuadToDrawsItsDegreeElevatedCubic)
{
    TTestSurface quad;
    TTestSurface cubic;
    for (TTestSurface* s : {&quad, &cubic}) {
        s->Canvas.SetFillColor(RedColor);
        s->Canvas.NewPath();
        s->Canvas.MoveTo(2, 18);
    }
    quad.Canvas.QuadTo(10, -10, 18, 18);
    // Degree elevation puts each control two thirds of the way from its end toward the quad
    // control. That gives (2, 18) + 2/3 × (8, −28) ≈ (7.33, −0.67) and (18, 18) + 2/3 × (−8, −28)
    // ≈ (12.67, −0.67).
    cubic.Canvas.CurveTo(2 + 2.0 / 3 * 8, 18 + 2.0 / 3 * -28, 10 + 1.0 / 3 * 8, -10 + 1.0 / 3 * 28,
                         18, 18);
    quad.Canvas.FillPath();
    cubic.Canvas.FillPath();
    // Comparing Picture strings gives a readable diff first, and the loop then names the first
    // pixel that differs.
    EXPECT_EQ(Picture(quad.Bitmap), Picture(cubic.Bitmap));
    EXPECT_EQ(quad.At(10, 8), Red);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            ASSERT_EQ(quad.At(x, y), cubic.At(x, y)) << x << ", " << y;
        }
    }
}

} // namespace
} // namespace vintrel
