// Whole-page pixels of blend modes, soft masks and transparency groups (ISO 32000-1 11), of
// optional content and annotation matrices, and of pens under uneven matrices: one small
// content stream per case.
#include "BitmapProbe.h"
#include "PDFTemplate.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"
#include "vintrel/render/RasterDevice.h"
#include "vintrel/render/Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

using namespace vintrel;

namespace {

// A 100 x 100 point page at 72 dpi: user (x, y) is pixel (x, 99 - y) near its centre.
std::string PageFile(const std::string& content, const std::string& resources,
                     const std::string& extraObjects = "", const std::string& catalogKeys = "",
                     const std::string& pageKeys = "")
{
    return pagelight::test::BuildPDF(
        "%PDF-1.7\n"
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R " +
        catalogKeys +
        " >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
        "/Resources " +
        resources + " " + pageKeys +
        " >>\nendobj\n"
        "4 0 obj\n<< /Length {len} >>\nstream\n" +
        content + "\nendstream\nendobj\n" + extraObjects +
        "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n");
}

struct TPage
{
    TPDFDocument Document;
    TPDFRenderer Renderer;

    explicit TPage(const std::string& file)
    {
        if (!Document.OpenFromString(file))
            throw std::runtime_error("fixture does not open");
        Renderer.PageDictionary = Document.PageTree->FindPageDictionary(1);
        Renderer.Catalog = Document.Catalog();
        Bitmap = RenderRasterPage(Renderer);
    }
    // The pixel at user-space (x, y).
    std::unique_ptr<TPDFBitmap> Bitmap;
    TRGB At(int x, int y) const { return PixelRGB(*Bitmap, x, 99 - y); }
};

// ISO 32000-1 11.3.5, written out from its formulas, channels 0..1.
using TColor3 = std::array<double, 3>;

double Separable(const std::string& mode, double cb, double cs)
{
    auto hardLight = [](double b, double s) {
        return s <= 0.5 ? b * 2 * s : (b + (2 * s - 1)) - b * (2 * s - 1);
    };
    if (mode == "Multiply")
        return cb * cs;
    if (mode == "Screen")
        return cb + cs - cb * cs;
    if (mode == "Overlay")
        return hardLight(cs, cb);
    if (mode == "Darken")
        return std::min(cb, cs);
    if (mode == "Lighten")
        return std::max(cb, cs);
    if (mode == "ColorDodge")
        return cb == 0 ? 0 : cs >= 1 ? 1 : std::min(1.0, cb / (1 - cs));
    if (mode == "ColorBurn")
        return cb == 1 ? 1 : cs <= 0 ? 0 : 1 - std::min(1.0, (1 - cb) / cs);
    if (mode == "HardLight")
        return hardLight(cb, cs);
    if (mode == "SoftLight") {
        const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
        return cs <= 0.5 ? cb - (1 - 2 * cs) * cb * (1 - cb) : cb + (2 * cs - 1) * (d - cb);
    }
    if (mode == "Difference")
        return std::fabs(cb - cs);
    if (mode == "Exclusion")
        return cb + cs - 2 * cb * cs;
    return cs;
}

double Lum(const TColor3& c)
{
    return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2];
}

TColor3 ClipColor(TColor3 c)
{
    const double l = Lum(c);
    const double n = std::min({c[0], c[1], c[2]});
    const double x = std::max({c[0], c[1], c[2]});
    for (double& v : c) {
        if (n < 0)
            v = l + (v - l) * l / (l - n);
        if (x > 1)
            v = l + (v - l) * (1 - l) / (x - l);
    }
    return c;
}

TColor3 SetLum(TColor3 c, double l)
{
    const double d = l - Lum(c);
    for (double& v : c)
        v += d;
    return ClipColor(c);
}

double Sat(const TColor3& c)
{
    return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}

TColor3 SetSat(TColor3 c, double s)
{
    const double n = std::min({c[0], c[1], c[2]});
    const double x = std::max({c[0], c[1], c[2]});
    for (double& v : c)
        v = x > n ? (v - n) * s / (x - n) : 0;
    return c;
}

TColor3 Blend(const std::string& mode, const TColor3& b, const TColor3& s)
{
    if (mode == "Hue")
        return SetLum(SetSat(s, Sat(b)), Lum(b));
    if (mode == "Saturation")
        return SetLum(SetSat(b, Sat(s)), Lum(b));
    if (mode == "Color")
        return SetLum(s, Lum(b));
    if (mode == "Luminosity")
        return SetLum(b, Lum(s));
    return {Separable(mode, b[0], s[0]), Separable(mode, b[1], s[1]), Separable(mode, b[2], s[2])};
}

TRGB ToRGB(const TColor3& c)
{
    return {int(std::lround(c[0] * 255)), int(std::lround(c[1] * 255)),
            int(std::lround(c[2] * 255))};
}

TEST(Transparency, EveryBlendModeOnAKnownBackdrop)
{
    // Backdrop and source chosen so that every mode gives a colour of its own; the arrays take
    // their first known mode.
    const TColor3 backdrop{0.8, 0.4, 0.2};
    const TColor3 source{0.4, 0.6, 0.9};
    for (const std::string mode :
         {"Normal", "Multiply", "Screen", "Overlay", "Darken", "Lighten", "ColorDodge", "ColorBurn",
          "HardLight", "SoftLight", "Difference", "Exclusion", "Hue", "Saturation", "Color",
          "Luminosity"}) {
        for (const std::string& value : {"/" + mode, "[/NoSuchMode /" + mode + " /Screen]"}) {
            TPage page(PageFile("0.8 0.4 0.2 rg 0 0 100 100 re f /G gs 0.4 0.6 0.9 rg "
                                "25 25 50 50 re f",
                                "<< /ExtGState << /G << /BM " + value + " >> >> >>"));
            const TRGB expected = ToRGB(Blend(mode, backdrop, source));
            EXPECT_TRUE(Near(page.At(50, 50), expected, 3))
                << value << ": " << page.At(50, 50) << " expected " << expected;
            EXPECT_EQ(page.At(10, 10), ToRGB(backdrop)) << value;
        }
    }
}

// A red page-wide fill through a soft mask whose group paints the lower half: white on the
// left, 50% grey on the right.
std::string MaskedFill(const std::string& maskKeys,
                       const std::string& groupContent = "1 g 0 0 50 50 re f 0.5 g 50 0 50 50 re f",
                       const std::string& groupKeys = "")
{
    return PageFile(
        "/M gs 1 0 0 rg 0 0 100 100 re f",
        "<< /ExtGState << /M << /SMask << /G 5 0 R " + maskKeys + " >> >> >> >>",
        "5 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] " + groupKeys +
            " /Group << /S /Transparency /CS /DeviceGray >> /Length {len} >>\nstream\n" +
            groupContent + "\nendstream\nendobj\n");
}

TEST(Transparency, SoftMasks)
{
    const TRGB half{255, 127, 127};
    struct TCase
    {
        const char* Name;
        std::string File;
        TRGB LowerLeft, LowerRight, Upper;
    };
    const TCase cases[] = {
        {"luminosity", MaskedFill("/S /Luminosity"), Red, half, White},
        // Outside the group's box the mask is the backdrop's luminosity.
        {"luminosity, white backdrop", MaskedFill("/S /Luminosity /BC [1]"), Red, half, Red},
        // An inverting transfer function turns the black outside into a full mask.
        {"luminosity through /TR",
         MaskedFill("/S /Luminosity /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] "
                    "/N 1 >>"),
         White, half, Red},
        {"alpha",
         MaskedFill("/S /Alpha", "/Q gs 0 g 0 0 50 50 re f",
                    "/Resources << /ExtGState << /Q << /ca 0.25 >> >> >>"),
         TRGB{255, 191, 191}, White, White},
    };
    for (const TCase& c : cases) {
        TPage page(c.File);
        EXPECT_EQ(page.Renderer.ErrorText(), "") << c.Name;
        EXPECT_TRUE(Near(page.At(20, 20), c.LowerLeft, 3)) << c.Name << " " << page.At(20, 20);
        EXPECT_TRUE(Near(page.At(80, 20), c.LowerRight, 3)) << c.Name << " " << page.At(80, 20);
        EXPECT_TRUE(Near(page.At(50, 80), c.Upper, 3)) << c.Name << " " << page.At(50, 80);
    }
}

TEST(Transparency, SoftMaskEndsWithTheStateAndAtNone)
{
    // Q drops the mask; /SMask /None drops it too.
    TPage page(PageFile("q /M gs 1 0 0 rg 0 0 100 30 re f Q 0 0 1 rg 0 30 100 20 re f "
                        "/M gs /N gs 0 1 0 rg 0 50 100 50 re f",
                        "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> "
                        "/N << /SMask /None >> >> >>",
                        "5 0 obj\n<< /Subtype /Form /BBox [0 0 50 100] /Length {len} >>\n"
                        "stream\n1 g 0 0 50 100 re f\nendstream\nendobj\n"));
    EXPECT_EQ(page.At(20, 10), Red);
    EXPECT_EQ(page.At(80, 10), White);
    EXPECT_EQ(page.At(80, 40), Blue);
    EXPECT_EQ(page.At(80, 70), Green);
}

TEST(Transparency, SoftMaskThatSetsItselfStopsWithAnError)
{
    TPage page(MaskedFill("/S /Luminosity", "/M gs 1 g 0 0 50 50 re f"));
    // The group's resources are the page's: its /M gs names the mask being made.
    EXPECT_NE(page.Renderer.ErrorText(), "");
}

TEST(Transparency, GroupIsCompositedAsAWhole)
{
    // Two overlapping opaque squares in a group drawn at 50%: the overlap is no darker than
    // either square. Without the group attribute each square is blended on its own.
    const std::string form = "5 0 obj\n<< /Subtype /Form /BBox [0 0 100 100] "
                             "/Group << /S /Transparency >> /Length {len} >>\nstream\n"
                             "1 0 0 rg 10 10 50 50 re f 40 40 50 50 re f\nendstream\nendobj\n";
    const std::string resources = "<< /ExtGState << /H << /ca 0.5 >> >> /XObject << /F 5 0 R >> >>";
    TPage grouped(PageFile("/H gs /F Do", resources, form));
    EXPECT_TRUE(Near(grouped.At(20, 20), TRGB{255, 127, 127}, 2)) << grouped.At(20, 20);
    EXPECT_EQ(grouped.At(50, 50), grouped.At(20, 20));
    EXPECT_EQ(grouped.At(95, 95), White);

    TPage plain(PageFile("/H gs /F Do", resources,
                         pagelight::test::Edit(form, "/Group << /S /Transparency >>", "")));
    EXPECT_TRUE(Near(plain.At(50, 50), TRGB{255, 64, 64}, 2)) << plain.At(50, 50);
}

TEST(Transparency, GroupUnderASoftMaskAndABlendMode)
{
    // An isolated group multiplied onto a grey backdrop through a mask that covers the left
    // half: red times grey on the left, the backdrop on the right.
    TPage page(PageFile("0.5 g 0 0 100 100 re f /M gs /F Do",
                        "<< /ExtGState << /M << /BM /Multiply /SMask << /S /Luminosity /G 6 0 R "
                        ">> >> >> /XObject << /F 5 0 R >> >>",
                        "5 0 obj\n<< /Subtype /Form /BBox [0 0 100 100] "
                        "/Group << /S /Transparency /I true >> /Length {len} >>\nstream\n"
                        "1 0 0 rg 0 0 100 100 re f\nendstream\nendobj\n"
                        "6 0 obj\n<< /Subtype /Form /BBox [0 0 50 100] /Length {len} >>\n"
                        "stream\n1 g 0 0 50 100 re f\nendstream\nendobj\n"));
    EXPECT_TRUE(Near(page.At(20, 50), TRGB{128, 0, 0}, 2)) << page.At(20, 50);
    EXPECT_TRUE(Near(page.At(80, 50), TRGB{128, 128, 128}, 2)) << page.At(80, 50);
}

TEST(Transparency, NonIsolatedGroupBlendsWithItsBackdrop)
{
    // Blue screened inside a group drawn at 50% on red: in a non-isolated group the screen sees
    // the red (magenta), and the group then replaces half the backdrop: (255, 0, 128). Isolated,
    // the screen sees nothing (blue) and half of that lies over the red: (128, 0, 128).
    const std::string form = "5 0 obj\n<< /Subtype /Form /BBox [0 0 100 100] "
                             "/Group << /S /Transparency >> /Length {len} >>\nstream\n"
                             "/S gs 0 0 1 rg 0 0 50 100 re f\nendstream\nendobj\n";
    const std::string resources = "<< /ExtGState << /H << /ca 0.5 >> /S << /BM /Screen >> >> "
                                  "/XObject << /F 5 0 R >> >>";
    const std::string content = "1 0 0 rg 0 0 100 100 re f /H gs /F Do";
    TPage onBackdrop(PageFile(content, resources, form));
    EXPECT_TRUE(Near(onBackdrop.At(25, 50), TRGB{255, 0, 128}, 2)) << onBackdrop.At(25, 50);
    EXPECT_EQ(onBackdrop.At(75, 50), Red);
    TPage isolated(
        PageFile(content, resources,
                 pagelight::test::Edit(form, "/S /Transparency", "/S /Transparency /I true")));
    EXPECT_TRUE(Near(isolated.At(25, 50), TRGB{128, 0, 128}, 2)) << isolated.At(25, 50);
    EXPECT_EQ(isolated.At(75, 50), Red);
}

// Optional content: groups 5 (on) and 6 (off) in the default configuration.
std::string OCFile(const std::string& content, const std::string& properties,
                   const std::string& config = "/OFF [6 0 R]", const std::string& extra = "")
{
    return PageFile(content, "<< /Properties << " + properties + " >> " + extra + " >>",
                    "5 0 obj\n<< /Type /OCG /Name (On) >>\nendobj\n"
                    "6 0 obj\n<< /Type /OCG /Name (Off) >>\nendobj\n"
                    "7 0 obj\n<< /Subtype /Form /BBox [0 0 100 100] /OC 6 0 R /Length {len} >>\n"
                    "stream\n0 0 1 rg 0 0 100 100 re f\nendstream\nendobj\n",
                    "/OCProperties << /OCGs [5 0 R 6 0 R] /D << " + config + " >> >>");
}

TEST(OptionalContent, ConfigurationsAndMemberships)
{
    struct TCase
    {
        const char* Name;
        std::string Properties;
        std::string Config;
        bool Shown;
    };
    const TCase cases[] = {
        {"group on", "/P 5 0 R", "/OFF [6 0 R]", true},
        {"group off", "/P 6 0 R", "/OFF [6 0 R]", false},
        {"base state off, listed on", "/P 5 0 R", "/BaseState /OFF /ON [5 0 R]", true},
        {"base state off, not listed", "/P 6 0 R", "/BaseState /OFF /ON [5 0 R]", false},
        {"view state wins", "/P << /Type /OCG /Usage << /View << /ViewState /OFF >> >> >>", "",
         false},
        {"membership AnyOn", "/P << /Type /OCMD /OCGs [5 0 R 6 0 R] >>", "/OFF [6 0 R]", true},
        {"membership AllOn", "/P << /Type /OCMD /OCGs [5 0 R 6 0 R] /P /AllOn >>", "/OFF [6 0 R]",
         false},
        {"membership AnyOff", "/P << /Type /OCMD /OCGs [5 0 R 6 0 R] /P /AnyOff >>", "/OFF [6 0 R]",
         true},
        {"membership AllOff", "/P << /Type /OCMD /OCGs 6 0 R /P /AllOff >>", "/OFF [6 0 R]", true},
        {"expression Not", "/P << /Type /OCMD /VE [/Not 6 0 R] /OCGs 6 0 R >>", "/OFF [6 0 R]",
         true},
        {"expression And", "/P << /Type /OCMD /VE [/And 5 0 R [/Or 6 0 R]] >>", "/OFF [6 0 R]",
         false},
    };
    for (const TCase& c : cases) {
        TPage page(OCFile("/OC /P BDC 1 0 0 rg 0 0 100 100 re f EMC", c.Properties, c.Config));
        EXPECT_EQ(page.At(50, 50), c.Shown ? Red : White) << c.Name;
    }
}

TEST(OptionalContent, XObjectsNestingAndAnnotations)
{
    // A form whose /OC is off is not drawn.
    TPage form(OCFile("/X Do", "/P 5 0 R", "/OFF [6 0 R]", "/XObject << /X 7 0 R >>"));
    EXPECT_EQ(form.At(50, 50), White);
    // Content of an on group inside an off group stays hidden; EMC brings back what was.
    TPage nested(OCFile("/OC /Off BDC /OC /On BDC 1 0 0 rg 0 0 50 100 re f EMC EMC "
                        "0 1 0 rg 50 0 50 100 re f",
                        "/On 5 0 R /Off 6 0 R"));
    EXPECT_EQ(nested.At(20, 50), White);
    EXPECT_EQ(nested.At(80, 50), Green);
}

std::string AnnotationFile(const std::string& annotKeys, const std::string& apKeys)
{
    return PageFile("", "<< >>",
                    "5 0 obj\n<< /Type /Annot /Subtype /Stamp /Rect [10 10 30 50] /AP << /N 6 0 R "
                    ">> " +
                        annotKeys +
                        " >>\nendobj\n"
                        "6 0 obj\n<< /Subtype /Form /BBox [0 0 40 20] " +
                        apKeys +
                        " /Length {len} >>\nstream\n1 0 0 rg 0 0 20 20 re f\nendstream\nendobj\n"
                        "7 0 obj\n<< /Type /OCG /Name (Off) >>\nendobj\n",
                    "/OCProperties << /OCGs [7 0 R] /D << /OFF [7 0 R] >> >>", "/Annots [5 0 R]");
}

TEST(Annotations, AppearanceMatrixLandsInTheRectangle)
{
    // Rotated a quarter turn, the BBox's left half (x 0..20) becomes the lower half of the
    // rectangle; unrotated and squeezed into it, it would be the left half.
    TPage rotated(AnnotationFile("", "/Matrix [0 1 -1 0 0 0]"));
    EXPECT_EQ(rotated.At(25, 15), Red);
    EXPECT_EQ(rotated.At(15, 45), White);
    EXPECT_EQ(rotated.At(40, 40), White);
    TPage plain(AnnotationFile("", ""));
    EXPECT_EQ(plain.At(15, 45), Red);
    EXPECT_EQ(plain.At(25, 15), White);
    // Optional content and the Hidden and NoView flags hide the annotation.
    for (const char* keys : {"/OC 7 0 R", "/F 2", "/F 32"}) {
        TPage hidden(AnnotationFile(keys, ""));
        EXPECT_EQ(hidden.At(15, 45), White) << keys;
    }
}

// Markup annotations without an appearance stream are drawn from their entries, as readers do:
// a highlight multiplies its colour over its quadrilateral (the grey content shows through), a
// square fills with /IC and strokes with /C, a strike-out crosses the middle of its box.
TEST(Annotations, MarkupWithoutAppearanceIsDrawnFromItsEntries)
{
    auto file = [](const std::string& annotation) {
        return PageFile("0.5 g 0 0 50 100 re f", "<< >>",
                        "5 0 obj\n<< /Type /Annot " + annotation + " >>\nendobj\n", "",
                        "/Annots [5 0 R]");
    };
    TPage highlight(file("/Subtype /Highlight /Rect [10 10 90 30] /C [1 1 0] "
                         "/QuadPoints [10 30 90 30 10 10 90 10]"));
    EXPECT_EQ(highlight.At(70, 20), (TRGB{255, 255, 0}));
    const TRGB under = highlight.At(30, 20); // multiplied into the grey: its blue goes
    EXPECT_NEAR(under.R, 128, 2);
    EXPECT_NEAR(under.B, 0, 2);
    EXPECT_EQ(highlight.At(70, 50), White);
    TPage square(file("/Subtype /Square /Rect [60 60 90 90] /C [1 0 0] /IC [0 0 1] "
                      "/BS << /W 4 >>"));
    EXPECT_EQ(square.At(75, 75), Blue);
    EXPECT_EQ(square.At(61, 75), Red);
    EXPECT_EQ(square.At(95, 75), White);
    TPage strike(file("/Subtype /StrikeOut /Rect [60 10 90 38] /C [1 0 0] "
                      "/QuadPoints [60 38 90 38 60 10 90 10]"));
    EXPECT_EQ(strike.At(75, 24), Red);
    EXPECT_EQ(strike.At(75, 12), White);
    // Hidden, or with nothing to draw from (no quadrilaterals), nothing is drawn.
    TPage hidden(file("/Subtype /Highlight /F 2 /Rect [10 10 90 30] "
                      "/QuadPoints [10 30 90 30 10 10 90 10]"));
    EXPECT_EQ(hidden.At(70, 20), White);
    TPage empty(file("/Subtype /Highlight /Rect [10 10 90 30]"));
    EXPECT_EQ(empty.At(70, 20), White);
}

// A pen under a matrix that squeezes y to a tenth is an ellipse (ISO 32000-1 8.4.3.2): a
// vertical line is 20 pixels wide, a horizontal one 2 (the width of the squeezed direction
// alone made both 2 wide). The same with a shading pattern as the stroke's paint.
TEST(Pens, UnevenMatricesStrokeWithAnEllipse)
{
    const std::string lines = "1 0 0 0.1 0 0 cm 20 w 50 100 m 50 900 l S 10 200 m 90 200 l S";
    const std::string shading =
        "<< /Pattern << /P1 << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB "
        "/Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [1 0 0] "
        "/N 1 >> >> >> >> >>";
    for (const bool pattern : {false, true}) {
        SCOPED_TRACE(pattern ? "pattern" : "colour");
        TPage page(PageFile((pattern ? "/Pattern CS /P1 SCN " : "1 0 0 RG ") + lines,
                            pattern ? shading : "<< >>"));
        EXPECT_EQ(page.At(58, 60), Red);
        EXPECT_EQ(page.At(42, 60), Red);
        EXPECT_EQ(page.At(65, 60), White);
        EXPECT_EQ(page.At(30, 20), Red);
        EXPECT_EQ(page.At(30, 24), White);
    }
}

} // namespace
