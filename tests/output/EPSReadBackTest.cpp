// EPS output read back through Ghostscript: transparency over a backdrop keeps its colours,
// and glyph procedures paint as their outlines.
#include "EPSFixtures.h"
#include "eps/EPSExport.h"
#include "vintrel/render/GenericShape.h"
#include "vintrel/render/PDFBitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

using namespace vintrel;
using namespace pagelight::test;

namespace {

struct TProbe
{
    int X, Y;
    std::array<int, 3> Colour;
};

// Every point of the 3 x 3 block around each probe has its colour, so a dithered picture
// fails as well as a wrong colour.
void ExpectProbes(const TRaster& raster, const std::vector<TProbe>& probes, const std::string& name,
                  const std::string& text)
{
    for (const TProbe& probe : probes)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const std::array<int, 3> got = raster.At(probe.X + dx, probe.Y + dy);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[k], probe.Colour[k], 6)
                        << name << " at " << probe.X + dx << "," << probe.Y + dy << " channel "
                        << k << "\n"
                        << text;
            }
}

const std::array<int, 3> Blue{0, 0, 255}, White{255, 255, 255}, Magenta{255, 0, 255},
    Purple{128, 0, 128}, Pink{255, 128, 128}, Olive{128, 191, 64}, PaleGreen{128, 255, 128},
    Teal{0, 128, 128};

// Blend modes and alphas over a blue square (0..100 x 0..100 of a 200 x 100 page).
TEST(EPSExport, TransparencyOverAColouredBackdropKeepsItsColours)
{
    if (!HaveGhostscript())
        GTEST_SKIP() << "Ghostscript is not installed";
    const std::string resources =
        "<< /XObject << /Fm 5 0 R >> /ExtGState << /Half << /ca 0.5 >> /Screen << /BM /Screen "
        ">> /Both << /ca 0.5 /CA 0.5 >> >> >>";
    struct TCase
    {
        const char* Name;
        std::string Content;
        std::vector<TProbe> Probes;
    };
    const std::string backdrop = "0 0 1 rg 0 0 100 100 re f ";
    const TCase cases[] = {
        // Screen: red over blue is magenta, over white stays white.
        {"screen", backdrop + "/Screen gs 1 0 0 rg 50 25 100 50 re f",
         {{75, 50, Magenta}, {125, 50, White}, {25, 50, Blue}}},
        // A group of a red 40 x 20 square at half opacity, half over the blue.
        {"group", backdrop + "/Half gs 1 0 0 1 80 40 cm /Fm Do",
         {{90, 50, Purple}, {110, 50, Pink}, {70, 50, Blue}}},
        // The same as a plain fill with a constant alpha.
        {"alpha", backdrop + "/Half gs 1 0 0 rg 80 40 40 20 re f",
         {{90, 50, Purple}, {110, 50, Pink}, {70, 50, Blue}}},
        // On white, a translucent stroke still lies over its own translucent fill.
        {"fill and stroke", "/Both gs 1 0 0 rg 0 1 0 RG 10 w 150 20 40 60 re B",
         {{152, 50, Olive}, {147, 50, PaleGreen}, {170, 50, Pink}}},
    };
    for (const TCase& c : cases) {
        const TEPS eps = RenderEPS(PageFile(c.Content, resources, GroupObjects));
        const TRaster raster = Rasterise(eps.File);
        ASSERT_EQ(raster.Width, 200) << c.Name;
        ExpectProbes(raster, c.Probes, c.Name, eps.Text);
    }
    // Over white a constant alpha stays a vector colour blended with the white.
    const TEPS overWhite = RenderEPS(PageFile("/Half gs 1 0 0 rg 150 40 20 20 re f", resources));
    EXPECT_TRUE(Contains(overWhite.Text, "1 0.5 0.5 setrgbcolor\nf\n")) << overWhite.Text;
    EXPECT_FALSE(Contains(overWhite.Text, " image\n")) << overWhite.Text;
}

// Pictures and stencil masks with a constant alpha, half over a blue square: PostScript draws
// them opaquely, so they go as what they changed on the shadow; a stencil wholly on white keeps
// its colour blended over white.
TEST(EPSExport, TranslucentPicturesKeepTheirColours)
{
    if (!HaveGhostscript())
        GTEST_SKIP() << "Ghostscript is not installed";
    TPDFEPSExport eps;
    eps.BeginDocument(0, 0, 200, 100);
    eps.SetFillColor(TColor{0x00FF0000});
    eps.NewPath();
    eps.MoveTo(0, 0);
    eps.LineTo(100, 0);
    eps.LineTo(100, 100);
    eps.LineTo(0, 100);
    eps.ClosePath();
    eps.FillPath();
    eps.SetFillAlpha(0.5);
    TPDFBitmap red(1, 1, TPDFPixelFormat::RGB24);
    red.SetPixel(0, 0, 255, 0, 0);
    eps.DrawGraphic(red, 80, 60, 120, 60, 80, 40);
    TPDFBitmap stencil(2, 2, TPDFPixelFormat::A8);
    std::fill_n(stencil.MutableData(), stencil.Stride() * 2, std::uint8_t{255});
    eps.SetFillColor(TColor{0x0000FF00});
    eps.FillMask(stencil, 80, 30, 120, 30, 80, 10);
    eps.FillMask(stencil, 150, 30, 170, 30, 150, 10);
    eps.FinishDocument();
    std::string file, text;
    eps.SaveToStream(file);
    for (const std::string& line : eps.Lines)
        text += line + "\n";
    EXPECT_TRUE(Contains(text, "0.5 1 0.5 setrgbcolor\nq\n")) << text;
    const TRaster raster = Rasterise(file);
    ASSERT_EQ(raster.Width, 200);
    ExpectProbes(raster,
                 {{90, 50, Purple}, {110, 50, Pink}, {90, 20, Teal}, {110, 20, PaleGreen},
                  {160, 20, PaleGreen}},
                 "pictures", text);
}

// Glyph outlines: one procedure per distinct outline, called at every use, painting what the
// outline filled in place paints.
TEST(EPSExport, GlyphOutlineIsDefinedOnceAndPaintsAsThePath)
{
    // A ring: the outer square clockwise, the inner one anticlockwise, so nonzero leaves a hole.
    TPDFGenericShape ring;
    ring.AddMoveTo(0, 0);
    ring.AddLineTo(0, 1000);
    ring.AddLineTo(1000, 1000);
    ring.AddLineTo(1000, 0);
    ring.AddClosePath();
    ring.AddMoveTo(250, 250);
    ring.AddLineTo(750, 250);
    ring.AddLineTo(750, 750);
    ring.AddLineTo(250, 750);
    ring.AddClosePath();
    const TPDFMatrix places[] = {SetMatrix(0.02, 0, 0, 0.02, 10, 10),
                                 SetMatrix(0.04, 0, 0, 0.04, 60, 10),
                                 SetMatrix(0.02, 0, 0, 0.02, 120, 40)};
    auto render = [&](bool glyphs) {
        TPDFEPSExport eps;
        eps.BeginDocument(0, 0, 200, 100);
        eps.SetFillColor(TColor{0x000000FF});
        for (const TPDFMatrix& m : places) {
            if (glyphs) {
                EXPECT_TRUE(eps.FillGlyph(ring, m));
            } else {
                eps.SetFillRule(FillRuleNonZero);
                eps.NewPath();
                ReplayShape(eps, ring, m);
                eps.FillPath();
            }
        }
        eps.FinishDocument();
        std::string file;
        eps.SaveToStream(file);
        return std::pair{eps.Lines, file};
    };
    const auto [lines, file] = render(true);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "VintrelGlyphs /g1 {"), 1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.ends_with("/g1 gd"); }),
              3);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[ 0.04 0 0 0.04 60 10 ] /g1 gd"),
              lines.end());

    // A translucent glyph, or one while the path holds points, takes the outline road.
    TPDFEPSExport other;
    other.BeginDocument(0, 0, 200, 100);
    other.SetFillAlpha(0.5);
    EXPECT_FALSE(other.FillGlyph(ring, places[0]));
    other.SetFillAlpha(1);
    other.NewPath();
    other.MoveTo(1, 1);
    EXPECT_FALSE(other.FillGlyph(ring, places[0]));

    if (!HaveGhostscript())
        GTEST_SKIP() << "Ghostscript is not installed";
    const TRaster withGlyphs = Rasterise(file);
    const TRaster withPaths = Rasterise(render(false).second);
    ASSERT_EQ(withGlyphs.Width, 200);
    EXPECT_EQ(withGlyphs.RGB, withPaths.RGB);
    // The hole of the large ring is white, its rim red.
    EXPECT_EQ(withGlyphs.At(80, 30), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(withGlyphs.At(62, 30), (std::array<int, 3>{255, 0, 0}));
}

} // namespace
