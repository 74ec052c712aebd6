// The surface's soft masks on every kind of paint, pattern paints under clips, and the clip
// chain's shortcuts.
#include <vintrel/render/PDFBitmap.h>
#include <vintrel/render/Picasso.h>
#include <vintrel/render/SoftMask.h>

#include "BitmapProbe.h"

#include <cairo.h>
#include <gtest/gtest.h>

namespace vintrel {
namespace {

const TColor RedColor = PackColor(255, 0, 0);

// Full on the left half (x < 10), nothing on the right, over the whole 20 x 20 surface.
std::shared_ptr<const TPDFSoftMaskImage> LeftHalfMask()
{
    auto mask = std::make_shared<TPDFSoftMaskImage>(0, 0, 20, 20);
    std::uint8_t* data = mask->Mask.MutableData();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            data[y * mask->Mask.Stride() + x] = x < 10 ? 255 : 0;
    mask->Mask.MutableData();
    return mask;
}

TEST(PicassoTransparency, SoftMaskAppliesToFillsStrokesPicturesAndStencils)
{
    TPDFBitmap red(1, 1);
    red.SetPixel(0, 0, 255, 0, 0);
    TPDFBitmap stencil(1, 1, TPDFPixelFormat::A8);
    stencil.MutableData()[0] = 255;
    stencil.MutableData();
    const auto draws = {
        +[](TPDFPicasso& c, const TPDFBitmap&, const TPDFBitmap&) { FillRect(c, 0, 0, 20, 20, RedColor); },
        +[](TPDFPicasso& c, const TPDFBitmap&, const TPDFBitmap&) {
            c.SetStrokeColor(RedColor);
            c.SetLineWidth(20);
            c.NewPath();
            c.MoveTo(0, 10);
            c.LineTo(20, 10);
            c.StrokePath();
        },
        +[](TPDFPicasso& c, const TPDFBitmap& picture, const TPDFBitmap&) {
            c.DrawGraphic(picture, 0, 0, 20, 0, 0, 20);
        },
        +[](TPDFPicasso& c, const TPDFBitmap&, const TPDFBitmap& mask) {
            c.SetFillColor(RedColor);
            c.FillMask(mask, 0, 0, 20, 0, 0, 20);
        },
    };
    int index = 0;
    for (auto draw : draws) {
        TTestSurface s;
        s.Canvas.SetSoftMask(LeftHalfMask());
        draw(s.Canvas, red, stencil);
        EXPECT_EQ(s.At(5, 10), Red) << "paint " << index << "\n" << Picture(s.Bitmap);
        EXPECT_EQ(s.At(15, 10), White) << "paint " << index;
        // Without the mask the same paint covers both halves.
        s.Canvas.SetSoftMask(nullptr);
        draw(s.Canvas, red, stencil);
        EXPECT_EQ(s.At(15, 10), Red) << "paint " << index;
        ++index;
    }
}

TEST(PicassoTransparency, GroupsBoundedByTheirBoxAndNestedClipsUnwound)
{
    TTestSurface s;
    s.Canvas.BeginGroup(0, 0, 10, 20);
    // A clip set inside the group is undone when the group ends.
    s.Canvas.SetClipPending(FillRuleNonZero);
    s.Canvas.NewPath();
    AddRect(s.Canvas, 0, 0, 20, 10);
    s.Canvas.EndPath();
    FillRect(s.Canvas, 0, 0, 20, 20, RedColor);
    s.Canvas.EndGroup(1.0);
    EXPECT_EQ(s.At(5, 5), Red);
    EXPECT_EQ(s.At(5, 15), White);  // the group's clip
    EXPECT_EQ(s.At(15, 5), White);  // outside the group's box
    EXPECT_EQ(s.Canvas.ClipDepth(), 1u);
    // An unmatched EndGroup does nothing.
    s.Canvas.EndGroup(0.5);
    FillRect(s.Canvas, 0, 0, 20, 20, RedColor);
    EXPECT_EQ(s.At(5, 15), White);
}

TEST(PicassoTransparency, PatternPaintFillsTheClip)
{
    cairo_pattern_t* green = cairo_pattern_create_rgb(0, 1, 0);
    // A clip just set is filled as a path; under a soft mask, or with an older clip, the
    // pattern is painted through the clip.
    for (bool masked : {false, true}) {
        TTestSurface s;
        if (masked)
            s.Canvas.SetSoftMask(LeftHalfMask());
        const TPDFClipHandle none = s.Canvas.SaveClip();
        s.Canvas.SetClipPending(FillRuleNonZero);
        s.Canvas.NewPath();
        AddRect(s.Canvas, 0, 0, 20, 10);
        s.Canvas.EndPath();
        s.Canvas.PaintPattern(green, 1.0);
        s.Canvas.PaintPattern(green, 1.0);
        s.Canvas.RestoreClip(none);
        EXPECT_EQ(s.At(5, 5), Green) << masked;
        EXPECT_EQ(s.At(15, 5), masked ? White : Green);
        EXPECT_EQ(s.At(5, 15), White) << masked;
        s.Canvas.SetSoftMask(nullptr);
        FillRect(s.Canvas, 0, 10, 20, 20, RedColor);
        EXPECT_EQ(s.At(5, 15), Red) << masked;
    }
    cairo_pattern_destroy(green);
}

TEST(PicassoClipChain, SurfaceSizedAndRepeatedClipsAddNothing)
{
    TTestSurface s;
    auto clip = [&](double x0, double y0, double x1, double y1) {
        s.Canvas.SetClipPending(FillRuleNonZero);
        s.Canvas.NewPath();
        AddRect(s.Canvas, x0, y0, x1, y1);
        s.Canvas.EndPath();
    };
    clip(-5, -5, 40, 30);
    EXPECT_EQ(s.Canvas.ClipDepth(), 0u);
    clip(0, 0, 10, 10);
    clip(0, 0, 10, 10);
    EXPECT_EQ(s.Canvas.ClipDepth(), 1u);
    clip(0, 0, 10, 9);
    EXPECT_EQ(s.Canvas.ClipDepth(), 2u);
    FillRect(s.Canvas, 0, 0, 20, 20, RedColor);
    EXPECT_EQ(s.At(5, 5), Red);
    EXPECT_EQ(s.At(5, 9), White);
    EXPECT_EQ(s.At(15, 5), White);
}

} // namespace
} // namespace vintrel

namespace vintrel {
namespace {

// A polygon of many points (a complex clip: drawn once as a mask) around the square
// (4, 4)-(16, 16), its sides bowed out by less than a pixel.
void ClipComplex(TPDFGenericCanvas& canvas)
{
    canvas.SetClipPending(FillRuleNonZero);
    canvas.NewPath();
    canvas.MoveTo(4, 4);
    for (int i = 1; i <= 100; ++i)
        canvas.LineTo(4 + 0.12 * i, 4 - 0.1 * (i % 2));
    for (int i = 1; i <= 100; ++i)
        canvas.LineTo(16 + 0.1 * (i % 2), 4 + 0.12 * i);
    canvas.LineTo(4, 16);
    canvas.ClosePath();
    canvas.EndPath();
}

TEST(PicassoClipChain, ComplexClipMasksFillsGroupsAndSoftMasks)
{
    for (int variant = 0; variant < 3; ++variant) {
        TTestSurface s;
        const TPDFClipHandle none = s.Canvas.SaveClip();
        ClipComplex(s.Canvas);
        if (variant == 1)
            s.Canvas.BeginGroup(0, 0, 20, 20);
        if (variant == 2)
            s.Canvas.SetSoftMask(LeftHalfMask());
        FillRect(s.Canvas, 0, 0, 20, 20, RedColor);
        FillRect(s.Canvas, 0, 0, 20, 20, RedColor);
        if (variant == 1)
            s.Canvas.EndGroup(0.5);
        const TRGB inside = variant == 1 ? TRGB{255, 127, 127} : Red;
        EXPECT_TRUE(Near(s.At(6, 10), inside, 2)) << variant << "\n" << Picture(s.Bitmap);
        EXPECT_EQ(s.At(10, 2), White) << variant;
        EXPECT_EQ(s.At(18, 10), White) << variant;
        EXPECT_EQ(s.At(14, 10), variant == 2 ? White : inside) << variant;
        // Back outside the clip, paints cover the surface again.
        s.Canvas.RestoreClip(none);
        s.Canvas.SetSoftMask(nullptr);
        FillRect(s.Canvas, 0, 0, 20, 2, RedColor);
        EXPECT_EQ(s.At(18, 1), Red) << variant;
    }
}

} // namespace
} // namespace vintrel
