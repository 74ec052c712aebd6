// The EMF and WMF canvases, driven call by call and read back with the record walker.
#include "MetafileWalker.h"

#include "metafile/MetafileCanvas.h"
#include "vintrel/output/OutputError.h"
#include "vintrel/render/PDFBitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

namespace vintrel::test {
namespace {

using pagelight::test::CountRecords;
using pagelight::test::TEMFFile;
using pagelight::test::TMetaRecord;
using pagelight::test::TWMFFile;
using pagelight::test::WalkEMF;
using pagelight::test::WalkWMF;

enum : std::uint32_t {
    POLYLINE = 4,
    POLYBEZIERTO = 5,
    POLYLINETO = 6,
    SETPOLYFILLMODE = 19,
    INTERSECTCLIPRECT = 30,
    SAVEDC = 33,
    RESTOREDC = 34,
    SETWORLDTRANSFORM = 35,
    FILLPATH = 62,
    STROKEPATH = 64,
    SELECTCLIPPATH = 67,
    STRETCHDIBITS = 81,
    POLYLINE16 = 87,
    POLYBEZIERTO16 = 88,
    POLYLINETO16 = 89,
    EXTCREATEPEN = 95,
    ALPHABLEND = 114,
};
enum : std::uint32_t {
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_POLYPOLYGON = 0x0538,
    META_INTERSECTCLIPRECT = 0x0416,
    META_STRETCHDIB = 0x0F43,
};

constexpr std::int64_t ShadowArea = std::int64_t{1} << 24;

// The records view the file's bytes, which are kept for the rest of the program.
std::string& KeptBytes()
{
    static std::deque<std::string> kept;
    return kept.emplace_back();
}

TEMFFile ReadEMF(TMetafileCanvas& canvas)
{
    std::string& bytes = KeptBytes();
    canvas.WriteTo(bytes);
    TEMFFile file;
    const std::string error = WalkEMF(bytes, file);
    EXPECT_EQ(error, "");
    return file;
}

TWMFFile ReadWMF(TMetafileCanvas& canvas)
{
    std::string& bytes = KeptBytes();
    canvas.WriteTo(bytes);
    TWMFFile file;
    const std::string error = WalkWMF(bytes, file);
    EXPECT_EQ(error, "");
    return file;
}

// Records of a type, in order.
std::vector<TMetaRecord> Of(const std::vector<TMetaRecord>& records, std::uint32_t type)
{
    std::vector<TMetaRecord> out;
    for (const TMetaRecord& r : records)
        if (r.Type == type)
            out.push_back(r);
    return out;
}

void Rectangle(TPDFGenericCanvas& c, double x0, double y0, double x1, double y1)
{
    c.NewPath();
    c.MoveTo(x0, y0);
    c.LineTo(x1, y0);
    c.LineTo(x1, y1);
    c.LineTo(x0, y1);
    c.ClosePath();
}

TEST(EMFCanvas, HeaderGivesThePageSizeAndItsPhysicalFrame)
{
    struct TCase
    {
        int Width, Height;
        double Dpi;
        int FrameW, FrameH; // 0.01 mm
    };
    // 595 x 842 is an A4 page at 72 dpi (no extra pixel); 1275 x 1650 is Letter at 150.
    for (const TCase& c : {TCase{595, 842, 72, 20990, 29704}, TCase{1275, 1650, 150, 21590, 27940},
                           TCase{1, 1, 1, 2540, 2540}}) {
        TEMFCanvas canvas(c.Width, c.Height, c.Dpi, {}, ShadowArea);
        const TEMFFile file = ReadEMF(canvas);
        EXPECT_EQ(file.Bounds[2], c.Width - 1);
        EXPECT_EQ(file.Bounds[3], c.Height - 1);
        EXPECT_EQ(file.Device[0], c.Width);
        EXPECT_EQ(file.Device[1], c.Height);
        EXPECT_EQ(file.Frame[2], c.FrameW);
        EXPECT_EQ(file.Frame[3], c.FrameH);
        EXPECT_NEAR(file.Micrometres[0], c.FrameW * 10, 5);
        // The page starts white: one filled rectangle before anything is drawn.
        EXPECT_EQ(CountRecords(file.Records, FILLPATH), 1u);
    }
}

TEST(EMFCanvas, PathsKeepTheirBeziersAndFillRules)
{
    TEMFCanvas canvas(200, 100, 72, {}, ShadowArea);
    for (int rule : {FillRuleEvenOdd, FillRuleNonZero}) {
        canvas.SetFillRule(rule);
        canvas.NewPath();
        canvas.MoveTo(10, 10);
        canvas.CurveTo(20, 0, 40, 0, 50, 10);
        canvas.QuadTo(60, 40, 10, 50);
        canvas.LineTo(5, 30);
        canvas.ClosePath();
        canvas.FillPath();
    }
    const TEMFFile file = ReadEMF(canvas);
    // Each fill: one Bézier run of the cubic, the raised quadratic and the line as a Bézier.
    const auto curves = Of(file.Records, POLYBEZIERTO16);
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[0].U32(24), 9u);
    EXPECT_EQ(curves[0].I16(28 + 32), 5 * 16); // the line's end
    EXPECT_EQ(curves[0].I16(28 + 28), 107);    // two thirds from (10, 50) to (5, 30), in 1/16
    EXPECT_EQ(curves[0].I16(28 + 8), 50 * 16); // the cubic's end point, in 1/16 pixel
    const auto modes = Of(file.Records, SETPOLYFILLMODE);
    ASSERT_GE(modes.size(), 2u);
    EXPECT_EQ(modes[modes.size() - 2].U32(8), 1u); // ALTERNATE
    EXPECT_EQ(modes.back().U32(8), 2u);            // WINDING
    EXPECT_EQ(CountRecords(file.Records, FILLPATH), 3u);
}

TEST(EMFCanvas, PointsBeyondSixteenBitsAndLongRunsUseTheirOwnRecords)
{
    TEMFCanvas canvas(100, 100, 72, {}, ShadowArea);
    canvas.NewPath();
    canvas.MoveTo(0, 0);
    canvas.LineTo(5000, 10); // 80,000 in 1/16 pixel: a 32-bit record
    canvas.StrokePath();
    canvas.NewPath();
    canvas.MoveTo(0, 0);
    for (int i = 0; i < 20000; ++i)
        canvas.LineTo(i % 100, i % 7);
    canvas.StrokePath();
    canvas.NewPath();
    canvas.MoveTo(0, 0);
    for (int i = 0; i < 20000; ++i)
        canvas.LineTo(i % 100, i % 7);
    canvas.ClosePath();
    canvas.FillPath();
    const TEMFFile file = ReadEMF(canvas);
    ASSERT_EQ(CountRecords(file.Records, POLYLINE), 1u);
    EXPECT_EQ(Of(file.Records, POLYLINE)[0].I32(36), 80000);
    // Long runs are split, every record within its count (the walker checked the sizes); an
    // open figure's next record starts where the last ended.
    std::uint64_t open = 0;
    for (const TMetaRecord& r : Of(file.Records, POLYLINE16))
        open += r.U32(24);
    EXPECT_GE(CountRecords(file.Records, POLYLINE16), 3u);
    EXPECT_EQ(open, 20001u + CountRecords(file.Records, POLYLINE16) - 1);
    std::uint64_t closed = 0;
    for (const TMetaRecord& r : Of(file.Records, POLYLINETO16))
        closed += r.U32(24);
    EXPECT_GE(CountRecords(file.Records, POLYLINETO16), 4u);
    EXPECT_EQ(closed, 20000u + 3u); // and the page's rectangle
}

TEST(EMFCanvas, PensCarryCapsJoinsAndDashes)
{
    struct TCase
    {
        int Cap, Join;
        std::vector<double> Dash;
        double Phase;
        std::uint32_t Style;
        std::vector<std::uint32_t> Entries; // 1/16 pixel
    };
    const TCase cases[] = {
        {0, 0, {}, 0, 0x10000 | 0x200 | 0x2000, {}},
        {1, 1, {}, 0, 0x10000 | 0x000 | 0x0000, {}},
        {2, 2, {3, 1}, 0, 0x10000 | 0x100 | 0x1000 | 7, {96, 32}},
        // An odd array repeats; the phase starts part-way into the first dash.
        {0, 0, {2}, 1, 0x10000 | 0x200 | 0x2000 | 7, {32, 64, 32, 0}},
    };
    for (const TCase& c : cases) {
        TEMFCanvas canvas(100, 100, 72, {}, ShadowArea);
        canvas.SetLineWidth(2);
        canvas.SetLineCap(c.Cap);
        canvas.SetLineJoin(c.Join);
        canvas.SetDash(c.Dash, c.Phase);
        canvas.NewPath();
        canvas.MoveTo(10, 10);
        canvas.LineTo(90, 90);
        canvas.StrokePath();
        const TEMFFile file = ReadEMF(canvas);
        const auto pens = Of(file.Records, EXTCREATEPEN);
        ASSERT_EQ(pens.size(), 1u);
        EXPECT_EQ(pens[0].U32(28), c.Style);
        EXPECT_EQ(pens[0].I32(32), 32); // two pixels
        ASSERT_EQ(pens[0].U32(48), c.Entries.size());
        for (std::size_t i = 0; i < c.Entries.size(); ++i)
            EXPECT_EQ(pens[0].U32(52 + 4 * i), c.Entries[i]) << i;
        // An open figure is drawn with the pen directly, not through a path.
        EXPECT_EQ(CountRecords(file.Records, STROKEPATH), 0u);
        EXPECT_EQ(CountRecords(file.Records, POLYLINE16), 1u);
    }
}

TEST(EMFCanvas, ClipsAreRectanglesOrClipPathsAndComeBackOnRestore)
{
    TEMFCanvas canvas(200, 200, 72, {}, ShadowArea);
    const TPDFClipHandle none = canvas.SaveClip();
    Rectangle(canvas, 10, 10, 150, 150);
    canvas.SetClipPending(FillRuleNonZero);
    canvas.EndPath();
    Rectangle(canvas, 20, 20, 190, 120);
    canvas.SetClipPending(FillRuleNonZero);
    canvas.EndPath();
    const TPDFClipHandle rects = canvas.SaveClip();
    canvas.NewPath();
    canvas.MoveTo(0, 0);
    canvas.LineTo(100, 0);
    canvas.LineTo(0, 100);
    canvas.ClosePath();
    canvas.SetClipPending(FillRuleEvenOdd);
    canvas.EndPath();
    Rectangle(canvas, 0, 0, 50, 50);
    canvas.FillPath();
    canvas.RestoreClip(rects);
    Rectangle(canvas, 0, 0, 50, 50);
    canvas.FillPath();
    canvas.RestoreClip(none);
    Rectangle(canvas, 0, 0, 50, 50);
    canvas.FillPath();
    const TEMFFile file = ReadEMF(canvas);
    // Nested rectangles give one rectangle, their intersection, at each level.
    const auto rectangles = Of(file.Records, INTERSECTCLIPRECT);
    ASSERT_EQ(rectangles.size(), 2u);
    EXPECT_EQ(rectangles[0].I32(8), 20 * 16);
    EXPECT_EQ(rectangles[0].I32(16), 150 * 16);
    EXPECT_EQ(rectangles[0].I32(20), 120 * 16);
    EXPECT_EQ(CountRecords(file.Records, SELECTCLIPPATH), 1u);
    EXPECT_EQ(CountRecords(file.Records, SAVEDC), 2u);
    EXPECT_EQ(CountRecords(file.Records, RESTOREDC), 2u);
    struct TForeign final : TPDFClipSnapshot
    {
    };
    EXPECT_THROW(canvas.RestoreClip(std::make_shared<TForeign>()), std::invalid_argument);
}

TEST(EMFCanvas, PicturesAreDIBsPlacedOnTheirParallelogram)
{
    TPDFBitmap opaque(4, 2, TColor{0x000000FF});
    TPDFBitmap alpha(3, 3, TPDFPixelFormat::ARGB32);
    alpha.SetPixel(1, 1, 0, 255, 0, 128);
    TEMFCanvas canvas(200, 200, 72, {}, ShadowArea);
    canvas.DrawGraphic(opaque, 10, 20, 90, 20, 10, 60);      // upright
    canvas.DrawGraphic(alpha, 10, 100, 60, 100, 10, 150);    // with alpha
    canvas.DrawGraphic(opaque, 100, 100, 150, 150, 50, 150); // turned 45 degrees
    canvas.SetFillAlpha(0.5);
    canvas.DrawGraphic(opaque, 10, 20, 90, 20, 10, 60);
    const TEMFFile file = ReadEMF(canvas);
    const auto stretch = Of(file.Records, STRETCHDIBITS);
    ASSERT_EQ(stretch.size(), 2u);
    EXPECT_EQ(stretch[0].I32(24), 10 * 16);
    EXPECT_EQ(stretch[0].I32(72), 80 * 16);
    EXPECT_EQ(stretch[0].I32(76), 40 * 16);
    // Rows bottom-up, blue-green-red: the red picture.
    const std::size_t bits = stretch[0].U32(56);
    EXPECT_EQ(static_cast<unsigned char>(stretch[0].Data[bits + 2]), 255);
    EXPECT_EQ(static_cast<unsigned char>(stretch[0].Data[bits]), 0);
    // The turned picture draws its own pixel grid through a world transform.
    EXPECT_EQ(stretch[1].I32(72), 4);
    EXPECT_GE(CountRecords(file.Records, SETWORLDTRANSFORM), 3u);
    const auto blends = Of(file.Records, ALPHABLEND);
    ASSERT_EQ(blends.size(), 2u);
    EXPECT_EQ(blends[0].U32(40), 0x01FF0000u); // AC_SRC_ALPHA, constant 255
    EXPECT_EQ(blends[1].U32(40), 0x00800000u); // constant 128, no per-pixel alpha
}

TEST(EMFCanvas, ConstantAlphaFillsBlendThroughTheirPathAsClip)
{
    TEMFCanvas canvas(100, 100, 72, {}, ShadowArea);
    canvas.SetFillColor(0x0000FF00);
    canvas.SetFillAlpha(0.25);
    Rectangle(canvas, 10, 10, 60, 40);
    canvas.FillPath();
    const TEMFFile file = ReadEMF(canvas);
    EXPECT_EQ(CountRecords(file.Records, FILLPATH), 1u); // only the white page
    EXPECT_EQ(CountRecords(file.Records, SELECTCLIPPATH), 1u);
    const auto blends = Of(file.Records, ALPHABLEND);
    ASSERT_EQ(blends.size(), 1u);
    EXPECT_EQ(blends[0].U32(40) >> 16 & 0xFF, 64u);
    EXPECT_EQ(blends[0].I32(32), 50 * 16);
    EXPECT_EQ(canvas.RasterFallbacks(), 0u);
}

TEST(EMFCanvas, WhatTheFormatCannotHoldIsEmbeddedFromTheShadow)
{
    TEMFCanvas canvas(100, 100, 72, {}, ShadowArea);
    ASSERT_TRUE(canvas.HasShadow());
    // Multiply over a red background gives black where a green square lies.
    canvas.SetFillColor(0x000000FF);
    Rectangle(canvas, 0, 0, 100, 100);
    canvas.FillPath();
    canvas.SetBlendMode(TPDFBlendMode::Multiply);
    canvas.SetFillColor(0x0000FF00);
    Rectangle(canvas, 20, 30, 40, 50);
    canvas.FillPath();
    canvas.SetBlendMode(TPDFBlendMode::Normal);
    // A group at half opacity: its content records are taken back for the raster.
    canvas.BeginGroup(60, 60, 90, 90);
    Rectangle(canvas, 60, 60, 90, 90);
    canvas.FillPath();
    canvas.EndGroup(0.5);
    const TEMFFile file = ReadEMF(canvas);
    EXPECT_EQ(canvas.RasterFallbacks(), 2u);
    EXPECT_EQ(CountRecords(file.Records, FILLPATH), 2u); // page and red background
    const auto rasters = Of(file.Records, STRETCHDIBITS);
    ASSERT_EQ(rasters.size(), 2u);
    EXPECT_EQ(rasters[0].U32(40), 22u); // the square's box, a pixel around
    const std::size_t bits = rasters[0].U32(56);
    const std::size_t stride = (22 * 3 + 3) / 4 * 4;
    const std::size_t middle = bits + 11 * stride + 11 * 3;
    EXPECT_EQ(static_cast<unsigned char>(rasters[0].Data[middle + 1]), 0); // green * red = 0
    EXPECT_EQ(static_cast<unsigned char>(rasters[0].Data[middle + 2]), 0);
}

TEST(EMFCanvas, ARasterCoveringTheLastOneReplacesIt)
{
    TEMFCanvas canvas(100, 100, 72, {}, ShadowArea);
    canvas.SetBlendMode(TPDFBlendMode::Multiply);
    for (int i = 0; i < 3; ++i) {
        Rectangle(canvas, 10, 10, 50 + 10 * i, 50 + 10 * i);
        canvas.FillPath();
    }
    // A group at half opacity right after: its raster joins the others'.
    canvas.SetBlendMode(TPDFBlendMode::Normal);
    canvas.BeginGroup(20, 20, 60, 60);
    Rectangle(canvas, 20, 20, 60, 60);
    canvas.FillPath();
    canvas.EndGroup(0.5);
    // A group kept as records ends the run.
    canvas.BeginGroup(0, 0, 5, 5);
    Rectangle(canvas, 0, 0, 5, 5);
    canvas.FillPath();
    canvas.EndGroup(1.0);
    canvas.SetBlendMode(TPDFBlendMode::Screen);
    Rectangle(canvas, 0, 0, 90, 90);
    canvas.FillPath();
    const TEMFFile file = ReadEMF(canvas);
    // The three overlapping areas become one raster; the fourth follows a vector record.
    EXPECT_EQ(canvas.RasterFallbacks(), 2u);
    const auto rasters = Of(file.Records, STRETCHDIBITS);
    ASSERT_EQ(rasters.size(), 2u);
    EXPECT_EQ(rasters[0].U32(40), 62u); // the third, a pixel around
}

TEST(EMFCanvas, ShapesWhollyOutsideTheClipOrPageAreNotRecorded)
{
    TPDFBitmap picture(2, 2, TColor{0x00FF0000});
    TEMFCanvas canvas(100, 100, 72, {}, ShadowArea);
    Rectangle(canvas, -50, -50, -10, -10); // off the page
    canvas.FillPath();
    Rectangle(canvas, 10, 10, 50, 50);
    canvas.SetClipPending(FillRuleNonZero);
    canvas.EndPath();
    Rectangle(canvas, 60, 60, 80, 80);
    canvas.FillPath();
    canvas.DrawGraphic(picture, 60, 60, 80, 60, 60, 80);
    Rectangle(canvas, 40, 40, 80, 80); // partly inside: kept
    canvas.FillPath();
    const TEMFFile file = ReadEMF(canvas);
    EXPECT_EQ(CountRecords(file.Records, FILLPATH), 2u);
    EXPECT_EQ(CountRecords(file.Records, STRETCHDIBITS), 0u);
}

TEST(WMFCanvas, HeaderUnitsPerInchHoldThePageInSixteenBits)
{
    struct TCase
    {
        int Width, Height;
        double Dpi;
        int Inch;
    };
    // Small pages get 16 units a pixel; a page too large for 16-bit coordinates is scaled
    // into them through fewer units per inch, never wrapped.
    for (const TCase& c :
         {TCase{595, 842, 72, 1152}, TCase{2550, 3300, 300, 2978}, TCase{100000, 60000, 72, 23}}) {
        TWMFCanvas canvas(c.Width, c.Height, c.Dpi, {}, ShadowArea);
        canvas.SetFillColor(0);
        Rectangle(canvas, 0, 0, c.Width, c.Height);
        canvas.FillPath();
        const TWMFFile file = ReadWMF(canvas);
        EXPECT_EQ(file.Inch, c.Inch);
        EXPECT_EQ(canvas.UnitsPerInch(), c.Inch);
        // The box in inches is the page's: width / dpi.
        EXPECT_NEAR(file.Box[2] / double(file.Inch), c.Width / c.Dpi, 0.5 / file.Inch);
        EXPECT_NEAR(file.Box[3] / double(file.Inch), c.Height / c.Dpi, 0.5 / file.Inch);
        EXPECT_LE(file.Box[2], 32767);
        const auto polygons = Of(file.Records, META_POLYGON);
        ASSERT_EQ(polygons.size(), 2u);
        EXPECT_EQ(polygons[1].I16(8 + 4 * 2), file.Box[2]); // the far corner on the box
    }
    EXPECT_THROW(TWMFCanvas(1 << 30, 10, 1, {}, ShadowArea), EOutputError);
}

TEST(WMFCanvas, CurvesFlattenAndCountsStayInTheirFields)
{
    TWMFCanvas canvas(400, 400, 72, {}, ShadowArea);
    canvas.NewPath();
    canvas.MoveTo(10, 200);
    canvas.CurveTo(10, 0, 390, 0, 390, 200);
    canvas.ClosePath();
    canvas.FillPath();
    // 40,000 points in one figure: the count is a 16-bit field.
    canvas.NewPath();
    canvas.MoveTo(0, 0);
    for (int i = 0; i < 40000; ++i)
        canvas.LineTo(i % 400, (i * 7) % 400);
    canvas.ClosePath();
    canvas.FillPath();
    // 5,000 figures: more than one POLYPOLYGON holds.
    canvas.NewPath();
    for (int i = 0; i < 5000; ++i) {
        canvas.MoveTo(i % 400, 1);
        canvas.LineTo(i % 400 + 1, 1);
        canvas.LineTo(i % 400, 2);
        canvas.ClosePath();
    }
    canvas.FillPath();
    const TWMFFile file = ReadWMF(canvas);
    const auto polygons = Of(file.Records, META_POLYGON);
    ASSERT_EQ(polygons.size(), 3u);
    EXPECT_GT(polygons[1].U16(6), 10);    // the curve as many points
    EXPECT_EQ(polygons[2].U16(6), 32000); // thinned to the limit
    EXPECT_EQ(CountRecords(file.Records, META_POLYPOLYGON), 2u);
}

TEST(WMFCanvas, DashesAreCutIntoTheLines)
{
    TWMFCanvas canvas(200, 200, 72, {}, ShadowArea);
    canvas.SetLineWidth(2);
    const double dash[] = {5, 5}; // 10 pixels on, 10 off
    canvas.SetDash(dash, 0);
    canvas.NewPath();
    canvas.MoveTo(0, 100);
    canvas.LineTo(100, 100);
    canvas.StrokePath();
    const TWMFFile file = ReadWMF(canvas);
    const auto lines = Of(file.Records, META_POLYLINE);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].I16(8), 20 * 16);
    EXPECT_EQ(lines[1].I16(12), 30 * 16);
}

TEST(WMFCanvas, OnlyRectangularClipsAndUprightOpaquePicturesAreRecords)
{
    TPDFBitmap picture(2, 2, TColor{0x00FF0000});
    TWMFCanvas canvas(200, 200, 72, {}, ShadowArea);
    Rectangle(canvas, 10, 10, 100, 100);
    canvas.SetClipPending(FillRuleNonZero);
    canvas.EndPath();
    canvas.DrawGraphic(picture, 10, 10, 50, 10, 10, 50);
    canvas.DrawGraphic(picture, 60, 10, 90, 40, 30, 40); // turned: from the shadow
    canvas.NewPath();
    canvas.MoveTo(0, 0);
    canvas.LineTo(100, 0);
    canvas.LineTo(0, 100);
    canvas.ClosePath();
    canvas.SetClipPending(FillRuleNonZero);
    canvas.EndPath();
    Rectangle(canvas, 0, 0, 80, 80);
    canvas.FillPath();
    const TWMFFile file = ReadWMF(canvas);
    EXPECT_EQ(CountRecords(file.Records, META_INTERSECTCLIPRECT), 1u);
    // The turned picture and the fill under the triangle come from the shadow, as one
    // raster of both areas.
    EXPECT_EQ(CountRecords(file.Records, META_STRETCHDIB), 2u);
    EXPECT_EQ(canvas.RasterFallbacks(), 1u);
}

} // namespace
} // namespace vintrel::test
