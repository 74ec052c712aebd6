// Shadings and patterns on whole pages: one small content stream each, rendered at 72 dpi onto
// a 100 x 100 page, checked at a few pixels (device y = 100 - PDF y).
#include "BitmapProbe.h"
#include "PDFTemplate.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"
#include "vintrel/render/RasterDevice.h"
#include "vintrel/render/Renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

using namespace vintrel;

namespace {

// Objects 1 to 4 are the catalog, page tree, page and content; `objects` start at 5.
std::string PageFile(const std::string& content, const std::string& resources,
                     const std::string& objects = "")
{
    // The braced markers {len}, {xref}, {size} and {startxref} are passed through as text for
    // BuildPDF; `resources` is spliced in as a raw dictionary string, and `objects` lands after
    // object 4 and before the xref marker, so extra objects must be numbered from 5 up.
    return pagelight::test::BuildPDF(
        "%PDF-1.4\n"
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
        "/Resources " +
        resources +
        " >>\nendobj\n"
        "4 0 obj\n<< /Length {len} >>\nstream\n" +
        content + "\nendstream\nendobj\n" + objects +
        "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n");
}

// A stream object whose binary data is written in hex here (white space ignored).
std::string HexStream(int number, const std::string& keys, const std::string& hex)
{
    // Collects the decoded bytes; any byte value, including zero, is kept because std::string
    // holds binary data.
    std::string data;
    // -1 means no digit of the current pair is pending; otherwise it holds the first (high) digit
    // of the pair.
    int high = -1;
    for (const char c : hex) {
        // Only the space character is skipped, so the hex text must use spaces as its only
        // separators.
        if (c == ' ')
            continue;
        // Digits above '9' are read as uppercase 'A'..'F', giving 10..15.
        const int digit = c <= '9' ? c - '0' : c - 'A' + 10;
        if (high < 0) {
            high = digit;
        } else {
            // The pair becomes one byte, for example "3F" gives 3 * 16 + 15 = 63; an odd last
            // digit stays pending and is dropped.
            data += static_cast<char>(high * 16 + digit);
            high = -1;
        }
    }
    // The caller's keys come before /Length, and the raw bytes sit between "stream" and
    // "endstream".
    return std::to_string(number) + " 0 obj\n<< " + keys + " /Length {len} >>\nstream\n" +
           data + "\nendstream\nendobj\n";
}

// The outcome of rendering one fixture: the pixels and whatever error text the renderer reported.
struct TPage
{
    std::unique_ptr<TPDFBitmap> Bitmap;
    std::string Error;
    // Takes device pixel coordinates as they are, with no flip, so probes use device y = 100 - PDF
    // y.
    TRGB At(int x, int y) const { return PixelRGB(*Bitmap, x, y); }
};

// At 72 dpi one point is one pixel, so the 100 x 100 point MediaBox renders to a 100 x 100 bitmap;
// a fixture that fails to parse throws instead of returning an empty page.
TPage Render(const std::string& file)
{
    TPDFDocument doc;
    if (!doc.OpenFromString(file))
        throw std::runtime_error("fixture does not open");
    TPDFRenderer renderer;
    renderer.DPI = 72;
    // Page 1 is the only page the fixture's page tree lists.
    renderer.PageDictionary = doc.PageTree->FindPageDictionary(1);
    std::unique_ptr<TPDFBitmap> bitmap = RenderRasterPage(renderer);
    // The error text is read after rendering, so it reports failures that happened while drawing
    // the page.
    return {std::move(bitmap), renderer.ErrorText()};
}

// A linear (N 1) exponential function from red at t = 0 to blue at t = 1; halfway it gives (0.5,
// 0, 0.5), which is Purple.
constexpr const char* RedToBlue =
    "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";

// `coords` is "x0 y0 x1 y1" for the axis and `extend` holds the two booleans for the start and
// end.
std::string Axial(const std::string& coords, const std::string& extend)
{
    return "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [" + coords + "] /Function " +
           RedToBlue + " /Extend [" + extend + "] >>";
}

// One pixel to check, in device coordinates, with the colour expected there.
struct TProbe
{
    int X;
    int Y;
    TRGB Expected;
};

// Content is the page's content stream, Resources its resource dictionary and Objects any extra
// objects numbered from 5.
struct TShadingCase
{
    const char* Name;
    std::string Content;
    std::string Resources;
    std::string Objects;
    std::vector<TProbe> Probes;
};

// The red-to-blue function at its midpoint, 0.5 * 255 rounded up.
const TRGB Purple{128, 0, 128};

// Worked probe: in AxialClippedAndBoxed, device (25, 25) is PDF (25, 75), inside both the clip x <
// 50 and the BBox y 50..100; t is about 0.25, giving red 191 and blue 64.
std::vector<TShadingCase> ShadingCases()
{
    // Mesh data: 8-bit coordinates and colour components, Decode mapping 0..255 to the page.
    const std::string meshKeys = "/ColorSpace /DeviceRGB /BitsPerCoordinate 8 "
                                 "/BitsPerComponent 8 /Decode [0 255 0 255 0 1 0 1 0 1]";
    // Coons patch on the square 10..90 with straight sides, corners red, green, blue, red
    // (p00 at the lower left, p03 upper left, p33 upper right, p30 lower right).
    const std::string coons = "00 0A0A 0A24 0A3F 0A5A 245A 3F5A 5A5A 5A3F 5A24 5A0A 3F0A 240A "
                              "FF0000 00FF00 0000FF FF0000";
    // Drops the last 27 characters of the Coons data, its four colours and the spaces between
    // them, then adds the four inner control points at 36 and 63, the thirds of 10..90, so the
    // tensor patch is flat and paints like the Coons one.
    const std::string tensor = coons.substr(0, coons.size() - 27) +
                               "2424 243F 3F3F 3F24 FF0000 00FF00 0000FF FF0000";
    // Probe coordinates are device pixels; a probe of White checks that nothing is painted outside
    // the shading's extent, its BBox or its clip.
    return {
        {"AxialNotExtended", "/Sh sh", "<< /Shading << /Sh " + Axial("20 0 80 0", "false false") +
                                           " >> >>",
         "",
         {{10, 50, White}, {21, 50, {250, 0, 5}}, {50, 50, Purple}, {79, 50, {5, 0, 250}},
          {90, 50, White}}},
        {"AxialExtendedAtTheStartOnly", "/Sh sh",
         "<< /Shading << /Sh " + Axial("20 0 80 0", "true false") + " >> >>",
         "",
         {{5, 50, Red}, {50, 50, Purple}, {95, 50, White}}},
        {"AxialClippedAndBoxed", "0 0 50 100 re W n /Sh sh",
         "<< /Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] "
         "/Function " +
             std::string(RedToBlue) + " /Extend [true true] /BBox [0 50 100 100] >> >> >>",
         "",
         {{25, 25, {191, 0, 64}}, {25, 75, White}, {75, 25, White}}},
        {"RadialNotExtended", "/Sh sh",
         "<< /Shading << /Sh << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 0 50 50 40] "
         "/Function " +
             std::string(RedToBlue) + " >> >> >>",
         "",
         {{50, 50, Red}, {70, 50, Purple}, {50, 30, Purple}, {95, 50, White}}},
        {"RadialExtendedAtTheEnd", "/Sh sh",
         "<< /Shading << /Sh << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 0 50 50 20] "
         "/Function " +
             std::string(RedToBlue) + " /Extend [false true] >> >> >>",
         "",
         {{50, 50, {246, 0, 9}}, {95, 50, Blue}, {5, 5, Blue}}},
        {"FunctionBased", "/Sh sh",
         "<< /Shading << /Sh << /ShadingType 1 /ColorSpace /DeviceGray /Matrix [100 0 0 100 0 0] "
         "/Function 5 0 R >> >> >>",
         "5 0 obj\n<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] /Length {len} >>\nstream\n"
         "{ pop }\nendstream\nendobj\n",
         {{25, 50, {64, 64, 64}}, {75, 50, {191, 191, 191}}}},
        {"FreeFormTriangle", "/Sh sh", "<< /Shading << /Sh 5 0 R >> >>",
         HexStream(5, "/ShadingType 4 /BitsPerFlag 8 " + meshKeys,
                   "00 00 00 FF0000  00 64 00 FF0000  00 00 64 FF0000 "
                   "01 64 64 0000FF"),
         {{20, 80, Red}, {99, 1, Blue}, {70, 20, Purple}}},
        {"LatticeTriangles", "/Sh sh", "<< /Shading << /Sh 5 0 R >> >>",
         HexStream(5, "/ShadingType 5 /VerticesPerRow 2 " + meshKeys,
                   "0A0A 00FF00 5A0A 00FF00 0A5A 00FF00 5A5A 00FF00"),
         {{50, 50, Green}, {20, 80, Green}, {5, 50, White}, {95, 50, White}}},
        {"CoonsPatch", "/Sh sh", "<< /Shading << /Sh 5 0 R >> >>",
         HexStream(5, "/ShadingType 6 /BitsPerFlag 8 " + meshKeys, coons),
         {{10, 89, Red}, {10, 10, Green}, {89, 10, Blue}, {5, 50, White}}},
        {"TensorPatch", "/Sh sh", "<< /Shading << /Sh 5 0 R >> >>",
         HexStream(5, "/ShadingType 7 /BitsPerFlag 8 " + meshKeys, tensor),
         {{10, 89, Red}, {10, 10, Green}, {89, 10, Blue}, {95, 50, White}}},
        {"ShadingPatternFill", "/Pattern cs /P scn 0 0 50 100 re f",
         "<< /Pattern << /P << /PatternType 2 /Shading " + Axial("0 0 100 0", "false false") +
             " >> >> >>",
         "",
         {{25, 50, {191, 0, 64}}, {75, 50, White}}},
        {"ShadingPatternStroke", "/Pattern CS /P SCN 10 w 0 50 m 100 50 l S",
         "<< /Pattern << /P << /PatternType 2 /Matrix [1 0 0 1 0 0] /Shading " +
             Axial("0 0 100 0", "false false") + " >> >> >>",
         "",
         {{50, 50, Purple}, {50, 40, White}}},
        {"ColouredTiling", "/Pattern cs /P scn 0 0 100 100 re f",
         "<< /Pattern << /P 5 0 R >> >>",
         "5 0 obj\n<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
         "/YStep 10 /Resources << >> /Length {len} >>\nstream\n1 0 0 rg 0 0 5 5 re f\n"
         "endstream\nendobj\n",
         {{2, 97, Red}, {7, 92, White}, {52, 67, Red}, {57, 67, White}}},
        {"UncolouredTilingTakesTheColourOfScn",
         "/CS0 cs 0 0 1 /P scn 0 0 100 100 re f",
         "<< /ColorSpace << /CS0 [/Pattern /DeviceRGB] >> /Pattern << /P 5 0 R >> >>",
         "5 0 obj\n<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
         "/YStep 10 /Matrix [2 0 0 2 0 0] /Resources << >> /Length {len} >>\nstream\n"
         "1 0 0 rg 0 0 5 5 re f\nendstream\nendobj\n",
         {{5, 95, Blue}, {15, 85, White}, {45, 75, Blue}}},
    };
}

// Takes each TShadingCase as the test parameter.
class ShadingPatternCases : public ::testing::TestWithParam<TShadingCase>
{
};

TEST_P(ShadingPatternCases, PaintsTheExpectedPixels)
{
    const TShadingCase& c = GetParam();
    const TPage page = Render(PageFile(c.Content, c.Resources, c.Objects));
    // A successful render leaves the error text empty.
    EXPECT_EQ(page.Error, "");
    // Each channel may differ by up to 8, which absorbs the rounding and sampling of the shadings.
    for (const TProbe& probe : c.Probes)
        EXPECT_TRUE(Near(page.At(probe.X, probe.Y), probe.Expected, 8))
            << c.Name << " at " << probe.X << "," << probe.Y << ": " << page.At(probe.X, probe.Y)
            << " instead of " << probe.Expected;
}

// Case names become test names, so each must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, ShadingPatternCases, ::testing::ValuesIn(ShadingCases()),
                         [](const auto& param) { return std::string(param.param.Name); });

// The pattern's own resources name it as /P, so its cell fills itself again and again; the page
// must end with an error that mentions "pattern".
TEST(ShadingPatternTest, APatternPaintedWithItselfFailsThePageCleanly)
{
    const TPage page = Render(PageFile(
        "/Pattern cs /P scn 0 0 100 100 re f", "<< /Pattern << /P 5 0 R >> >>",
        "5 0 obj\n<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
        "/YStep 10 /Resources << /Pattern << /P 5 0 R >> >> /Length {len} >>\nstream\n"
        "/Pattern cs /P scn 0 0 5 5 re f\nendstream\nendobj\n"));
    // A substring match, so the rest of the error message can change without failing the test.
    EXPECT_NE(page.Error.find("pattern"), std::string::npos) << page.Error;
}

// The whole page lies inside one cell, so a correct render is uniformly green at the centre.
TEST(ShadingPatternTest, AHugeCellIsDrawnWithinTheTileBudget)
{
    // A cell a million points wide at a scale of 100 would need 10^16 pixels.
    const auto start = std::chrono::steady_clock::now();
    const TPage page = Render(PageFile(
        "/Pattern cs /P scn 0 0 100 100 re f", "<< /Pattern << /P 5 0 R >> >>",
        "5 0 obj\n<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1000000 1000000] "
        "/XStep 1000000 /YStep 1000000 /Matrix [100 0 0 100 0 0] /Resources << >> "
        "/Length {len} >>\nstream\n0 1 0 rg 0 0 1000000 1000000 re f\nendstream\nendobj\n"));
    // Staying within the tile budget is not an error: the page renders and reports nothing.
    EXPECT_EQ(page.Error, "");
    EXPECT_TRUE(Near(page.At(50, 50), Green, 8)) << page.At(50, 50);
    // A generous time bound; a renderer that tried to allocate the full cell would take far longer
    // or fail.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// Every byte is zero, so each vertex has flag 0, which starts a new triangle, at the same corner
// with grey 0.
TEST(ShadingPatternTest, AMeshWithTooManyPatchesFailsThePage)
{
    // A vertex a byte (2-bit flag, 1-bit coordinates and component): 800,000 bytes of zeros
    // are over 260,000 triangles, beyond the bound.
    std::string objects = "5 0 obj\n<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerFlag 2 "
                          "/BitsPerCoordinate 1 /BitsPerComponent 1 /Decode [0 100 0 100 0 1] "
                          "/Length {len} >>\nstream\n" +
                          std::string(800000, '\0') + "\nendstream\nendobj\n";
    // Through the 800,000 bytes, the number of triangles is what trips the bound, not the size of
    // the data.
    const TPage page = Render(PageFile("/Sh sh", "<< /Shading << /Sh 5 0 R >> >>", objects));
    // The failure must be reported in the error text and mention "patches".
    EXPECT_NE(page.Error.find("patches"), std::string::npos) << page.Error;
}

// Each shading here cannot be painted: a zero-length axis, a Pattern colour space, a negative
// radius, no Function, an unknown type and a mesh with no data.
TEST(ShadingPatternTest, UnusableShadingsPaintNothing)
{
    const char* const cases[] = {
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 0 0] /Function "
        "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>",
        "<< /ShadingType 2 /ColorSpace /Pattern /Coords [0 0 100 0] /Function "
        "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>",
        "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 -5 0 0 10] /Function "
        "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>",
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] >>",
        "<< /ShadingType 9 >>",
        "<< /ShadingType 4 /ColorSpace /DeviceRGB >>",
    };
    // Each case is rendered on a fresh page.
    for (const char* shading : cases) {
        const TPage page =
            Render(PageFile("/Sh sh", std::string("<< /Shading << /Sh ") + shading + " >> >>"));
        // These shadings are skipped quietly: the page reports no error.
        EXPECT_EQ(page.Error, "") << shading;
        // The centre stays white, so nothing of the shading was painted.
        EXPECT_EQ(page.At(50, 50), White) << shading;
    }
}

} // namespace
