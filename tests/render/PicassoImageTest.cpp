/*
 * Tests how the picture canvas draws bitmaps and how TPDFBitmap stores them. DrawGraphic maps a
 * picture onto the parallelogram given by the picture's upper-left, upper-right and lower-left
 * corners. DrawMaskedGraphic adds a mask with its own parallelogram, and fill alpha and the
 * surface's anti-aliasing and image-smoothing settings decide how pixels blend. Each case probes
 * pixels of a surface that starts white and prints it with Picture when a probe fails. The last
 * two tests check pixel packing, row stride and bitmap size limits.
 */
#include <vintrel/render/PDFBitmap.h>
#include <vintrel/render/Picasso.h>

#include "BitmapProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

namespace vintrel {
namespace {

const TRGB Yellow{255, 255, 0};

// Red, green on the top row; blue, yellow below.
TPDFBitmap Quadrants()
{
    // SetRowRGB takes three bytes per pixel, so each row here holds two pixels.
    TPDFBitmap picture(2, 2);
    const std::uint8_t top[] = {255, 0, 0, 0, 255, 0};
    const std::uint8_t bottom[] = {0, 0, 255, 255, 255, 0};
    picture.SetRowRGB(0, top);
    picture.SetRowRGB(1, bottom);
    return picture;
}

// Counting distinct colours tells pure output from blended output. A picture drawn without
// smoothing leaves only its own colours and the white background.
std::set<std::tuple<int, int, int>> Colours(const TTestSurface& s)
{
    std::set<std::tuple<int, int, int>> colours;
    for (int y = 0; y < s.Bitmap.Height(); ++y) {
        for (int x = 0; x < s.Bitmap.Width(); ++x) {
            const TRGB c = s.At(x, y);
            colours.insert({c.R, c.G, c.B});
        }
    }
    return colours;
}

struct TProbe
{
    int X, Y;
    TRGB Colour;
};

TEST(PicassoImageTest, PictureLandsOnTheParallelogram)
{
    const struct
    {
        const char* Name;
        int Size;
        double X1, Y1, X2, Y2, X3, Y3; // upper-left, upper-right, lower-left
        std::vector<TProbe> Probes;
    } cases[] = {
        {"upright",
         20,
         0,
         0,
         20,
         0,
         0,
         20,
         {{5, 5, Red}, {15, 5, Green}, {5, 15, Blue}, {15, 15, Yellow}}},
        {"turned a quarter clockwise",
         20,
         20,
         0,
         20,
         20,
         0,
         0,
         {{15, 5, Red}, {15, 15, Green}, {5, 5, Blue}, {5, 15, Yellow}}},
        {"flipped as PDF's unit square maps it",
         20,
         0,
         20,
         20,
         20,
         0,
         0,
         {{5, 15, Red}, {15, 15, Green}, {5, 5, Blue}, {15, 5, Yellow}}},
        {"diamond",
         40,
         20,
         4,
         36,
         20,
         4,
         20,
         {{20, 12, Red},
          {28, 20, Green},
          {12, 20, Blue},
          {20, 28, Yellow},
          {5, 5, White},
          {35, 35, White}}},
        {"sheared",
         20,
         5,
         0,
         20,
         0,
         0,
         20,
         {{9, 2, Red}, {17, 2, Green}, {2, 17, Blue}, {12, 17, Yellow}, {0, 0, White}}},
    };
    const TPDFBitmap picture = Quadrants();
    // In the quarter turn the picture's upper-left corner sits at (20, 0), so red lands at the top
    // right and blue, the picture's lower-left pixel, at the top left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestSurface s(c.Size, c.Size);
        // The fourth corner follows as upper-right plus lower-left minus upper-left, which puts
        // the diamond's bottom vertex at (20, 36).
        s.Canvas.DrawGraphic(picture, c.X1, c.Y1, c.X2, c.Y2, c.X3, c.Y3);
        for (const TProbe& p : c.Probes) {
            EXPECT_EQ(s.At(p.X, p.Y), p.Colour) << p.X << ", " << p.Y << "\n" << Picture(s.Bitmap);
        }
    }
}

// An upright picture between pixel boundaries covers every pixel it touches in full, as the
// reference renderers draw it; a turned one keeps its place.
TEST(PicassoImageTest, UprightPicturesCoverWholePixels)
{
    // A single red pixel is stretched over each shape, so every covered pixel is pure red.
    TPDFBitmap red(1, 1);
    const std::uint8_t pixel[] = {255, 0, 0};
    red.SetRowRGB(0, pixel);
    {
        TTestSurface s(20, 20);
        // The picture spans x 4.4 to 12.6 and y 5.6 to 14.3, so it must fill columns 4 to 12 and
        // rows 5 to 14 fully and no pixel beyond them.
        s.Canvas.DrawGraphic(red, 4.4, 5.6, 12.6, 5.6, 4.4, 14.3);
        for (const TProbe& p : std::vector<TProbe>{
                 {4, 5, Red}, {12, 5, Red}, {4, 14, Red}, {12, 14, Red}, {3, 8, White},
                 {13, 8, White}, {8, 4, White}, {8, 15, White}}) {
            EXPECT_EQ(s.At(p.X, p.Y), p.Colour) << p.X << ", " << p.Y << "\n" << Picture(s.Bitmap);
        }
    }
    {
        // Thinner than a pixel: the pixel its middle falls in.
        TTestSurface s(10, 10);
        // The strip runs from x 3.2 to 3.6, and its middle, 3.4, lies in column 3.
        s.Canvas.DrawGraphic(red, 3.2, 2.0, 3.6, 2.0, 3.2, 8.0);
        EXPECT_EQ(s.At(3, 5), Red) << Picture(s.Bitmap);
        EXPECT_EQ(s.At(4, 5), White) << Picture(s.Bitmap);
    }
    {
        // Turned a little: edges stay anti-aliased, the corner pixel is not filled.
        TTestSurface s(20, 20);
        // Moving the upper-right and lower-left corners by one unit turns the picture, so the
        // corner pixel is only partly covered.
        s.Canvas.DrawGraphic(red, 4.4, 5.6, 12.6, 6.6, 3.4, 14.3);
        EXPECT_NE(s.At(4, 5), Red) << Picture(s.Bitmap);
    }
}

// A red and a blue pixel stretched over a turned parallelogram.
TEST(PicassoImageTest, SmoothingFollowsTheSettings)
{
    const struct
    {
        const char* Name;
        bool AntiAlias;
        bool SmoothImages;
        bool Rect;
        bool Blended;
    } cases[] = {
        {"smooth images", true, true, false, true},
        {"anti-aliased paths, sharp images", true, false, false, false},
        {"no anti-aliasing at all", false, true, false, false},
        {"stretched rectangle keeps the surface quality", true, false, true, true},
        {"stretched rectangle without anti-aliasing", false, false, true, false},
    };
    TPDFBitmap picture(2, 1);
    const std::uint8_t row[] = {255, 0, 0, 0, 0, 255};
    picture.SetRowRGB(0, row);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestSurface s(40, 40, c.AntiAlias, c.SmoothImages);
        if (c.Rect) {
            s.Canvas.DrawImageRect(picture, 3, 5, 33, 20);
        } else {
            s.Canvas.DrawGraphic(picture, 10.3, 2.2, 37.1, 20.6, 3.4, 25.8);
        }
        // Exactly three colours means red, blue and white with no mixes. The turned picture blends
        // only when anti-aliasing and image smoothing are both on, while the stretched rectangle
        // blends whenever anti-aliasing is on.
        const auto colours = Colours(s);
        if (c.Blended) {
            EXPECT_GT(colours.size(), 3u);
        } else {
            EXPECT_EQ(colours.size(), 3u) << Picture(s.Bitmap);
        }
    }
}

TEST(PicassoImageTest, TransparentPicturesBlend)
{
    TPDFBitmap picture(2, 1, TPDFPixelFormat::ARGB32);
    // The bytes are RGBA: the left pixel is red at alpha 128 and the right one is fully
    // transparent. Over white, green and blue become 255 × (1 − 128/255) ≈ 127.
    const std::uint8_t row[] = {255, 0, 0, 128, 0, 0, 255, 0};
    picture.SetRowRGBA(0, row);
    TTestSurface s;
    s.Canvas.DrawGraphic(picture, 0, 0, 20, 0, 0, 20);
    EXPECT_TRUE(Near(s.At(5, 5), TRGB{255, 127, 127}, 1)) << s.At(5, 5);
    EXPECT_EQ(s.At(15, 5), White);
}

TEST(PicassoImageTest, MaskedPicturesAndFillAlphaBlend)
{
    // Red picture; a 2 × 1 mask of its own size, clear on the left and opaque on the right,
    // stretched over the same square.
    TPDFBitmap picture(1, 1);
    const std::uint8_t red[] = {255, 0, 0};
    picture.SetRowRGB(0, red);
    // Only byte 1, the right half, is set opaque; the left byte stays as created, and the cases
    // expect it to be clear.
    TPDFBitmap mask(2, 1, TPDFPixelFormat::A8);
    mask.MutableData()[1] = 255;
    const struct
    {
        double Alpha;
        bool Masked;
        TRGB Left, Right;
    } cases[] = {
        {1.0, true, White, TRGB{255, 0, 0}},
        {0.5, true, White, TRGB{255, 128, 128}},
        {0.5, false, TRGB{255, 128, 128}, TRGB{255, 128, 128}},
        {0.0, false, White, White},
    };
    // At alpha 0.5, half-covering red turns green and blue into about 128 over white. The mask
    // then also clears the left half, and alpha 0 draws nothing.
    for (const auto& c : cases) {
        TTestSurface s;
        s.Canvas.SetFillAlpha(c.Alpha);
        if (c.Masked)
            s.Canvas.DrawMaskedGraphic(picture, 0, 0, 20, 0, 0, 20, mask, 0, 0, 20, 0, 0, 20);
        else
            s.Canvas.DrawGraphic(picture, 0, 0, 20, 0, 0, 20);
        EXPECT_TRUE(Near(s.At(3, 10), c.Left, 2)) << c.Alpha << " " << s.At(3, 10);
        EXPECT_TRUE(Near(s.At(17, 10), c.Right, 2)) << c.Alpha << " " << s.At(17, 10);
    }
}

TEST(PicassoImageTest, GreyLevelPicturesDrawAsTheSameGreysInColour)
{
    // One byte per pixel must look exactly like the picture's colour form, on a coloured
    // backdrop, in every road a picture takes (whole pixels, smoothed and turned, fill alpha,
    // mask, both).
    const std::uint8_t levels[2][3] = {{0, 90, 200}, {255, 30, 128}};
    // Here one byte per pixel is drawn as a grey level, and the colour twin repeats each level in
    // R, G and B.
    TPDFBitmap gray(3, 2, TPDFPixelFormat::A8);
    TPDFBitmap colour(3, 2);
    for (int y = 0; y < 2; ++y) {
        std::uint8_t rgb[9];
        for (int x = 0; x < 3; ++x) {
            // Rows are addressed through Stride because a row may be padded past its width.
            gray.MutableData()[y * gray.Stride() + x] = levels[y][x];
            rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = levels[y][x];
        }
        colour.SetRowRGB(y, rgb);
    }
    // The mask is opaque on the left and 100 of 255 on the right, so the masked cases also test
    // partial coverage.
    TPDFBitmap mask(2, 1, TPDFPixelFormat::A8);
    mask.MutableData()[0] = 255;
    mask.MutableData()[1] = 100;
    const struct
    {
        const char* Name;
        double Alpha;
        bool Masked;
        double X1, Y1, X2, Y2, X3, Y3;
    } cases[] = {
        {"upright on whole pixels", 1.0, false, 3, 4, 33, 4, 3, 24},
        {"turned and smoothed", 1.0, false, 10.3, 2.2, 37.1, 20.6, 3.4, 25.8},
        {"fill alpha", 0.5, false, 10.3, 2.2, 37.1, 20.6, 3.4, 25.8},
        {"masked", 1.0, true, 3, 4, 33, 4, 3, 24},
        {"masked at fill alpha, turned", 0.4, true, 10.3, 2.2, 37.1, 20.6, 3.4, 25.8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Both forms go through the same calls on identical surfaces, so the pixel format is the
        // only difference between them.
        const auto draw = [&](const TPDFBitmap& picture) {
            auto s = std::make_unique<TTestSurface>(40, 40, true, true);
            s->Canvas.SetFillColor(PackColor(40, 160, 220));
            s->Canvas.MoveTo(0, 0);
            s->Canvas.LineTo(40, 0);
            s->Canvas.LineTo(40, 20);
            s->Canvas.LineTo(0, 20);
            s->Canvas.ClosePath();
            s->Canvas.FillPath();
            s->Canvas.SetFillAlpha(c.Alpha);
            if (c.Masked)
                s->Canvas.DrawMaskedGraphic(picture, c.X1, c.Y1, c.X2, c.Y2, c.X3, c.Y3, mask,
                                            c.X1, c.Y1, c.X2, c.Y2, c.X3, c.Y3);
            else
                s->Canvas.DrawGraphic(picture, c.X1, c.Y1, c.X2, c.Y2, c.X3, c.Y3);
            return s;
        };
        const auto fromGray = draw(gray);
        const auto fromColour = draw(colour);
        // A tolerance of 2 per channel allows for rounding that differs between the grey and
        // colour paths.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_TRUE(Near(fromGray->At(x, y), fromColour->At(x, y), 2))
                    << x << "," << y << ": " << fromGray->At(x, y) << " vs "
                    << fromColour->At(x, y);
    }
}

TEST(PicassoImageTest, UnusableGeometryDrawsNothingAndLeavesTheSurfaceWorking)
{
    const double nan = std::nan("");
    const struct
    {
        const char* Name;
        double X1, Y1, X2, Y2, X3, Y3;
    } cases[] = {
        {"collinear corners", 0, 0, 10, 10, 20, 20},
        {"all corners equal", 5, 5, 5, 5, 5, 5},
        {"not a number", nan, 0, 20, 0, 0, 20},
        {"thousands of pixels on a hair", 0, 0, 20, 0, 0, 1e-5},
    };
    // A wide, solid blue picture, so any pixel it reached would show blue.
    TPDFBitmap big(3000, 2);
    big.Fill(PackColor(0, 0, 255));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestSurface s;
        s.Canvas.DrawGraphic(big, c.X1, c.Y1, c.X2, c.Y2, c.X3, c.Y3);
        // The red fill on the lower half proves that the surface still draws, and the white above
        // it shows that the picture left no mark.
        FillRect(s.Canvas, 0, 10, 20, 20, PackColor(255, 0, 0));
        EXPECT_EQ(s.At(10, 15), Red) << Picture(s.Bitmap);
        EXPECT_EQ(s.At(10, 5), White);
    }
}

TEST(PicassoImageTest, FarAwayCornersAreCutToTheGuardBox)
{
    TPDFBitmap picture(1, 1);
    picture.Fill(PackColor(255, 0, 0));
    TTestSurface s;
    // The corners lie 1e9 units out. Cut to the guard box, the picture still covers the whole 20
    // by 20 surface in red.
    s.Canvas.DrawGraphic(picture, -1e9, -1e9, 1e9, -1e9, -1e9, 1e9);
    EXPECT_EQ(s.At(0, 0), Red);
    EXPECT_EQ(s.At(19, 19), Red);
}

TEST(PicassoImageTest, PathBeingBuiltSurvivesAPicture)
{
    TPDFBitmap picture(1, 1);
    picture.Fill(PackColor(0, 0, 255));
    TTestSurface s;
    s.Canvas.SetFillColor(PackColor(255, 0, 0));
    s.Canvas.NewPath();
    s.Canvas.MoveTo(0, 0);
    s.Canvas.LineTo(10, 0);
    // Drawing a picture mid-path must not clear the path; the red square is built from points
    // given both before and after the picture.
    s.Canvas.DrawGraphic(picture, 10, 10, 20, 10, 10, 20);
    s.Canvas.LineTo(10, 10);
    s.Canvas.LineTo(0, 10);
    s.Canvas.FillPath();
    EXPECT_EQ(s.At(5, 5), Red);
    EXPECT_EQ(s.At(15, 15), Blue);
}

TEST(PDFBitmapTest, RowsAndPixelsRoundTrip)
{
    TPDFBitmap rgb(3, 2);
    const std::uint8_t row[] = {1, 2, 3, 40, 50, 60, 255, 255, 255};
    rgb.SetRowRGB(1, row);
    // Pixel packs RGB as 0xRRGGBB, so (40, 50, 60) reads as 0x28, 0x32, 0x3C.
    EXPECT_EQ(rgb.Pixel(0, 1), 0x010203u);
    EXPECT_EQ(rgb.Pixel(1, 1), 0x28323Cu);
    EXPECT_EQ(rgb.Pixel(2, 0), 0u) << "new RGB bitmaps are black";
    // Rows are padded to a multiple of 4 bytes, with at least 4 bytes per pixel, which is 12 for a
    // width of 3.
    EXPECT_EQ(rgb.Stride() % 4, 0);
    EXPECT_GE(rgb.Stride(), 3 * 4);

    TPDFBitmap argb(2, 1, TPDFPixelFormat::ARGB32);
    EXPECT_EQ(argb.Pixel(0, 0), 0u) << "new ARGB bitmaps are transparent";
    const std::uint8_t rgba[] = {255, 100, 0, 128, 10, 20, 30, 255};
    argb.SetRowRGBA(0, rgba);
    // ARGB reads as 0xAARRGGBB with the colour premultiplied, so 100 × 128 / 255 ≈ 50, which is
    // 0x32.
    EXPECT_EQ(argb.Pixel(0, 0), 0x80803200u) << "alpha is premultiplied";
    EXPECT_EQ(argb.Pixel(1, 0), 0xFF0A141Eu);

    rgb.Fill(PackColor(255, 128, 0));
    EXPECT_EQ(rgb.Pixel(2, 1), 0xFF8000u);
    rgb.SetPixel(0, 0, 9, 8, 7);
    EXPECT_EQ(rgb.Pixel(0, 0), 0x090807u);
    // Row 2 and column 3 lie one past the 3 by 2 bitmap, so both calls throw out_of_range.
    EXPECT_THROW(rgb.SetRowRGB(2, row), std::out_of_range);
    EXPECT_THROW(static_cast<void>(rgb.Pixel(3, 0)), std::out_of_range);
}

TEST(PDFBitmapTest, SizesOutsideTheSurfaceLimitsFailCleanly)
{
    for (auto [w, h] :
         {std::pair{0, 10}, std::pair{10, -1}, std::pair{32768, 1}, std::pair{1, 40000}}) {
        // Zero or negative sides, and sides of 32768 or 40000, are refused with EPDFSurfaceError,
        // while MaxSide itself is accepted.
        EXPECT_THROW(TPDFBitmap(w, h), EPDFSurfaceError) << w << " x " << h;
    }
    EXPECT_NO_THROW(TPDFBitmap(TPDFBitmap::MaxSide, 1));
}

} // namespace
} // namespace vintrel
