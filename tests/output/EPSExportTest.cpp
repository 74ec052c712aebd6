// EPS output: the PostScript writer through the interpreter, and its encoders.
#include "eps/EPSExport.h"
#include "EPSFixtures.h"
#include "PDFTemplate.h"
#include "eps/EPSFormat.h"
#include "vintrel/reader/Filters.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"
#include "vintrel/render/PDFBitmap.h"
#include "vintrel/render/Renderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

using namespace vintrel;
using namespace pagelight::test;

namespace {

// Counts whole lines equal to `line`, not substrings; the tests compare the counts of "q" and "Q"
// to check that each gsave written has its grestore.
int CountLines(const TEPS& eps, const std::string& line)
{
    return static_cast<int>(std::count(eps.Lines.begin(), eps.Lines.end(), line));
}

// The text from `from` up to the q/Q level it starts in closing.
std::string EnclosingLevel(const TEPS& eps, const std::string& from)
{
    const auto start = std::find(eps.Lines.begin(), eps.Lines.end(), from);
    // An absent start line gives an empty string, so every Contains check on the result then fails
    // instead of searching the whole file.
    if (start == eps.Lines.end())
        return {};
    std::string out;
    int depth = 0;
    for (auto it = start; it != eps.Lines.end(); ++it) {
        // Depth counts q lines opened since `from`; the first Q that takes it below zero ends the
        // level and is left out. Example: lines from, q, a, Q, b, Q, c give from, q, a, Q, b.
        if (*it == "q")
            ++depth;
        if (*it == "Q" && --depth < 0)
            break;
        out += *it + "\n";
    }
    return out;
}

// The opening lines every EPS of a default 200 x 100 page starts with: DSC header, then one- and
// two-letter procedures bound to PostScript operators, so the body writes paths with the PDF
// operator names (m, l, h, f, s) seen in the cases below.
const std::vector<std::string> Prolog = {
    "%!PS-Adobe-3.0 EPSF-3.0",
    "%%BoundingBox: 0 0 200 100",
    "%%Creator: (Vintrel Library DVer)",
    "%%DocumentProcessColors: (Cyan) (Magenta) (Yellow) (Black)",
    "%%EndComments",
    "%%VintrelLibrary-Start",
    "/c { curveto } def",
    "/cm { concat } def",
    "/cp { currentpoint } def",
    "/f { fill } def",
    "/f* { eofill } def",
    "/h { closepath } def",
    "/j { setlinejoin } def",
    "/J { setlinecap } def",
    "/l { lineto } def",
    "/m { moveto } def",
    "/M { setmiterlimit } def",
    "/n { newpath } def",
    "/q { gsave } def",
    "/Q { grestore } def",
    "/s { stroke } def",
    "/w { setlinewidth } def",
    "/W { clip } def",
    "/W* { eoclip } def",
    "%%VintrelLibrary-End"};

TEST(EPSExport, EmptyPageIsHeaderProceduresAndEnd)
{
    const TEPS eps = RenderEPS(PageFile(""));
    std::vector<std::string> expected = Prolog;
    // The page's content opens and closes one level of its own.
    expected.insert(expected.end(), {"q", "Q", "%%EOF"});
    EXPECT_EQ(eps.Lines, expected);
    // The saved file ends lines with CR LF, unlike Lines and Text: 25 characters are the
    // 23-character first line plus CR and LF.
    EXPECT_EQ(eps.File.substr(0, 25), "%!PS-Adobe-3.0 EPSF-3.0\r\n");
}

TEST(EPSExport, BoundingBoxIsThePageBoxUnrotated)
{
    const TEPS eps = RenderEPS(PageFile("", "<< >>", "", "/CropBox [10.4 20.6 110 80] /Rotate 90"));
    // The crop box is used as given, unrotated: 10.4 comes out as 10 and 20.6 as 21, the whole
    // numbers nearest, and /Rotate 90 adds no cm line.
    EXPECT_EQ(eps.Lines[1], "%%BoundingBox: 10 21 110 80");
    EXPECT_FALSE(Contains(eps.Text, "cm\n")) << eps.Text;
}

TEST(EPSExport, HugePageBoxStillGivesAFile)
{
    // A 1e12-point box still goes through DeviceSize; the square must still reach the body as a
    // closed path with its black colour and fill.
    const TEPS eps = RenderEPS(PageFile("0 0 10 10 re f", "<< >>", "", "/CropBox [0 0 1e12 1e12]"));
    EXPECT_EQ(eps.Lines.back(), "%%EOF");
    EXPECT_TRUE(Contains(eps.Text, "h\n0 0 0 setrgbcolor\nf\n")) << eps.Text;
}

// One row of the operator table: a label for failure messages, the page content, and text that
// must appear in the EPS.
struct TOperatorCase
{
    const char* Name;
    const char* Content;
    const char* Expected; // consecutive lines that must appear
};

class EPSOperators : public ::testing::TestWithParam<TOperatorCase>
{
};

TEST_P(EPSOperators, WritesPostScript)
{
    const TOperatorCase& c = GetParam();
    const TEPS eps = RenderEPS(PageFile(c.Content));
    EXPECT_TRUE(Contains(eps.Text, c.Expected)) << c.Name << "\n" << eps.Text;
    // Each case also checks q/Q balance and that the interpreter reported no error text.
    EXPECT_EQ(CountLines(eps, "q"), CountLines(eps, "Q")) << c.Name;
    EXPECT_EQ(eps.Error, "") << c.Name;
}

// re becomes an explicit path: 1 2 3 4 re gives corners (1,2), (4,2), (4,6), (1,6), that is x + w
// = 4 and y + h = 6. With no colour set, black is written just before s or f. B fills inside q/Q
// so the path survives for the stroke. v repeats the current point (0,0) as first control point, y
// repeats the end point (5,5) as second. A clip after a paint follows the fill, then n.
const TOperatorCase OperatorCases[] = {
    {"cm in user space", "q 1 0 0 1 10 20 cm 0 0 m 5 0 l S Q",
     "q\n[ 1 0 0 1 10 20 ] cm\nn\n0 0 m\n5 0 l\n0 0 0 setrgbcolor\ns\nQ\n"},
    {"rectangle fill", "0 1 0 rg 1 2 3 4 re f", "n\n1 2 m\n4 2 l\n4 6 l\n1 6 l\nh\nf\n"},
    {"even-odd fill", "0 0 1 rg 0 0 3 3 re f*", "0 0 1 setrgbcolor\nf*\n"},
    {"fill and stroke keep the path", "1 0 0 rg 0 0 1 RG 0 0 3 3 re B",
     "1 0 0 setrgbcolor\nq\nf\nQ\n0 0 1 setrgbcolor\ns\n"},
    {"closing fill and stroke", "0 0 m 3 0 l 0 3 l b", "0 3 l\nh\n0 0 0 setrgbcolor\nq\nf\nQ\ns\n"},
    {"clip then end", "0 0 3 3 re W n", "h\nW\nn\n"},
    {"clip after paint", "0.5 g 0 0 3 3 re W* f", "0.5 setgray\nq\nf\nQ\nW*\nn\n"},
    {"pen", "2 w 1 J 2 j 4 M 0 0 m 1 1 l S", "2 w\n1 J\n2 j\n4 M\n0 0 0 setrgbcolor\ns\n"},
    {"dash in user units", "2 w [3 1] 0 d 0 0 m 1 1 l S", "[ 3 1 ] 0 setdash\n"},
    {"v and y", "0 0 m 1 1 2 2 v 3 3 5 5 y S", "0 0 m\n0 0 1 1 2 2 c\n3 3 5 5 5 5 c\n"},
    {"cmyk", "0 0 0 1 k 0 0 2 2 re f", "0 0 0 1 setcmykcolor\nf\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, EPSOperators, ::testing::ValuesIn(OperatorCases));

// Resources defaults to an empty dictionary; only the zero-width-pen case names a graphics state.
struct TDashCase
{
    const char* Name;
    const char* Pen;      // before "0 50 m 200 50 l S"
    const char* Expected; // the setdash line; empty when the line is drawn solid
    const char* Resources = "<< >>";
};

class EPSDash : public ::testing::TestWithParam<TDashCase>
{
};

// PostScript refuses an all-zero or negative dash array ("rangecheck in setdash"), so those,
// and patterns too fine to print, draw solid; a short length keeps its digits.
TEST_P(EPSDash, IsOneThatPostScriptAccepts)
{
    const TDashCase& c = GetParam();
    // Each Pen string is followed by a 200-point horizontal line at y 50, across the whole page.
    const TEPS eps = RenderEPS(PageFile(std::string(c.Pen) + " 0 50 m 200 50 l S", c.Resources));
    std::string dash;
    // The last setdash line wins, so a case that sets a dash and then a tiny one sees the reset
    // written after it.
    for (const std::string& line : eps.Lines) {
        if (line.ends_with("setdash"))
            dash = line;
    }
    EXPECT_EQ(dash, c.Expected) << c.Name << "\n" << eps.Text;
    // With Ghostscript installed the file must also rasterise; a line meant solid must leave the
    // red channel 0 at every pixel of row 50 from x 10 to 189, so a fine dash that printed gaps
    // fails.
    if (HaveGhostscript()) {
        const TRaster raster = Rasterise(eps.File);
        ASSERT_GT(raster.Width, 0) << c.Name << ": Ghostscript refused\n" << eps.Text;
        if (dash.empty()) {
            for (int x = 10; x < 190; ++x)
                EXPECT_EQ(raster.At(x, 50)[0], 0) << c.Name << " at x " << x;
        }
    }
}

// An empty Expected means no setdash line at all. [0 4] is kept because its sum is positive, and
// 0.00002 beside 3 keeps all its digits. Under the 1000x matrix, 0.00003 spans 0.03 points on the
// page and is kept. With /LW 0 under a 2x scale the dash stays in user units. The last case writes
// an empty array to undo the earlier [3 1].
const TDashCase DashCases[] = {
    {"tiny", "[0.000001] 0 d", ""},
    {"tiny under a thick pen", "8 w [0.000001 0.000002] 0 d", ""},
    {"zero sum", "[0 0] 0 d", ""},
    {"negative", "[3 -1] 0 d", ""},
    {"zero and a length", "1 J [0 4] 0 d", "[ 0 4 ] 0 setdash"},
    {"tiny and a length", "[0.00002 3] 1 d", "[ 0.00002 3 ] 1 setdash"},
    {"tiny in a large user space",
     "1000 0 0 1000 0 0 cm 0.001 w [0.00003 0.00003] 0 d 0 0.05 m 0.2 0.05 l S",
     "[ 0.00003 0.00003 ] 0 setdash"},
    {"zero-width pen in user units", "/Hair gs 2 0 0 2 0 0 cm [3 1] 0.5 d 0 25 m 100 25 l S",
     "[ 3 1 ] 0.5 setdash", "<< /ExtGState << /Hair << /LW 0 >> >> >>"},
    {"tiny after a dash draws solid again", "[3 1] 0 d 0 40 m 9 40 l S [0.000001] 0 d",
     "[ ] 0 setdash"},
};

INSTANTIATE_TEST_SUITE_P(Table, EPSDash, ::testing::ValuesIn(DashCases));

// Past its budget the writer frees its lines and the interpreter ends the page within a few
// thousand operators instead of running the rest for nothing.
TEST(EPSExport, PastItsBudgetTheWriterStopsAndThePageEnds)
{
    std::string content;
    for (int i = 0; i < 20000; ++i)
        content += "0 0 m 10 10 l S\n";
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(PageFile(content)));
    TPDFRenderer renderer;
    // DrawEPSPage is called directly rather than through RenderEPS, so the writer outlives the
    // drawing and its budget can be set and queried.
    renderer.PageDictionary = doc.PageTree->FindPageDictionary(1);
    TPDFEPSExport eps;
    // The first limit is the 1000 lines named in the message below; 20,000 strokes overrun it long
    // before the content ends.
    eps.SetOutputBudget({1000, 1 << 20});
    DrawEPSPage(renderer, eps);
    ASSERT_TRUE(eps.OutputBudgetSpent());
    EXPECT_TRUE(eps.Lines.empty());
    // 120,000 operators; the poll after the budget was passed spent the rest of the budget.
    EXPECT_LE(renderer.OperatorBudget, 0);
    EXPECT_EQ(eps.OutputBudgetMessage(),
              "the page needs more than 1000 lines of EPS output (the vector output budget)");
}

TEST(EPSExport, FirstColourEqualToTheStartTextIsNotWritten)
{
    // Only the colour that differs from the writer's starting one is written: the first, green,
    // must be left out, the white written before its fill.
    const TEPS eps = RenderEPS(PageFile("0 1 0 rg 0 0 2 2 re f 1 1 1 rg 0 0 2 2 re f"));
    EXPECT_FALSE(Contains(eps.Text, "0 1 0 setrgbcolor")) << eps.Text;
    EXPECT_TRUE(Contains(eps.Text, "1 1 1 setrgbcolor\nf\n")) << eps.Text;
}

TEST(EPSExport, UnbalancedSavesAndRestoresStayBalanced)
{
    // Two Q with nothing saved, then three q never closed: whatever the writer does with them, the
    // counts must match and the file must still end with %%EOF.
    const TEPS eps = RenderEPS(PageFile("Q Q q q 2 0 0 2 0 0 cm q 0 0 1 1 re f"));
    EXPECT_EQ(CountLines(eps, "q"), CountLines(eps, "Q")) << eps.Text;
    EXPECT_EQ(eps.Lines.back(), "%%EOF");
}

TEST(EPSExport, SingularMatrixIsNotWritten)
{
    // An all-zero matrix has determinant 0 and no inverse; no cm line may be written for it.
    const TEPS eps = RenderEPS(PageFile("0 0 0 0 0 0 cm 0 0 m 1 1 l S"));
    EXPECT_FALSE(Contains(eps.Text, "] cm")) << eps.Text;
}

// Object 5: a form drawing a unit square in its own space, with a /Matrix.
const char* const FormObject =
    "5 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] "
    "/Matrix [2 0 0 3 5 7] /Length {len} >>\nstream\n0 0 1 1 re f\nendstream\nendobj\n";

TEST(EPSExport, FormMatrixReachesThePostScriptInsideItsLevel)
{
    const TEPS eps = RenderEPS(
        PageFile("q 1 0 0 1 10 10 cm /Fm Do Q 0 0 1 1 re f", "<< /XObject << /Fm 5 0 R >> >>",
                 FormObject));
    // The form's /Matrix [2 0 0 3 5 7] is written as its own cm, and the text from there to the Q
    // that closes its level must hold the form's clip and content.
    const std::string level = EnclosingLevel(eps, "[ 2 0 0 3 5 7 ] cm");
    // The form's BBox clip and content follow in form space, before the level closes.
    EXPECT_TRUE(Contains(level, "0 0 m\n0 10 l\n10 10 l\n10 0 l\nh\nW\nn\n")) << eps.Text;
    // The form's 0 0 1 1 re square, filled in default black, inside the form's level.
    EXPECT_TRUE(Contains(level, "n\n0 0 m\n1 0 l\n1 1 l\n0 1 l\nh\n0 0 0 setrgbcolor\nf\n"))
        << eps.Text;
    // The page's own square after the Q is back in page space.
    EXPECT_TRUE(Contains(eps.Text, "Q\nn\n0 0 m\n1 0 l\n1 1 l\n0 1 l\nh\n")) << eps.Text;
    EXPECT_EQ(CountLines(eps, "q"), CountLines(eps, "Q"));
}

TEST(EPSExport, AnnotationAppearanceMappingReachesThePostScript)
{
    // The 10 x 10 appearance lands on the 20 x 40 rectangle at (30, 40).
    const std::string objects =
        "5 0 obj\n<< /Type /Annot /Subtype /Square /Rect [30 40 50 80] /AP << /N 6 0 R >> >>\n"
        "endobj\n"
        "6 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length {len} >>\nstream\n"
        "0 0 10 10 re f\nendstream\nendobj\n";
    const TEPS eps = RenderEPS(PageFile("", "<< >>", objects, "/Annots [5 0 R]"));
    // A 20 x 40 Rect over a 10 x 10 BBox scales x by 20 / 10 = 2 and y by 40 / 10 = 4, with its
    // origin at the Rect corner (30, 40), hence [ 2 0 0 4 30 40 ].
    const std::string level = EnclosingLevel(eps, "[ 2 0 0 4 30 40 ] cm");
    EXPECT_TRUE(Contains(level, "0 0 m\n10 0 l\n10 10 l\n0 10 l\nh\n0 0 0 setrgbcolor\nf\n"))
        << eps.Text;
}

// Object 5: a Separation colour space with a CMYK alternate; the colorant name holds a
// parenthesis, a backslash and a line feed (#29, #5c, #0a).
const char* const SpotObjects =
    "5 0 obj\n[/Separation /Spot#29#5cX#0aY /DeviceCMYK 6 0 R]\nendobj\n"
    "6 0 obj\n<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] /N 1 >>\nendobj\n";

TEST(EPSExport, CustomColourCommentsAreEscapedAndOnOneLine)
{
    const TEPS eps = RenderEPS(
        PageFile("/CS0 cs 0.5 scn 0 0 5 5 re f 1 scn 0 0 5 5 re f", "<< /ColorSpace << /CS0 5 0 R >> >>", SpotObjects));
    // In the PostScript string the parenthesis and backslash gain a backslash and the line feed
    // becomes octal \012; the doubled backslashes here are C++ escaping.
    const std::string name = "(Spot\\)\\\\X\\012Y)";
    // The CMYK of the full tint, C1 [0 0.5 1 0], goes with the name to findcmykcustomcolor and to
    // the %%CMYKCustomColor comment, while the tint 0.5 goes to setcustomcolor.
    EXPECT_TRUE(Contains(eps.Text, "0 0.5 1 0 " + name + " findcmykcustomcolor 0.5 setcustomcolor\n"))
        << eps.Text;
    EXPECT_TRUE(Contains(eps.Text, "%%DocumentCustomColors: " + name + "\n%%CMYKCustomColor: 0 0.5 1 0 " +
                                       name + "\n%%EndComments\n"))
        << eps.Text;
    // One custom colour however many tints use it.
    EXPECT_EQ(eps.Text.find("%%DocumentCustomColors"), eps.Text.rfind("%%DocumentCustomColors"));
    // Each DSC comment line (one starting %%) must hold only printable ASCII, 32 to 126, so an
    // escaped line feed cannot split it.
    for (const std::string& line : eps.Lines) {
        if (line.rfind("%%", 0) != 0)
            continue;
        for (char c : line)
            EXPECT_TRUE(static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127)
                << line;
    }
}

TEST(EPSExport, DSCTextsAndStringsNeverCarryControlCharacters)
{
    std::string out;
    AppendPostScriptString(out, std::string("a(b)\\c\r\n\x01\xe9", 10));
    // Bytes outside printable ASCII become three-digit octal: CR 015, LF 012, 0x01 001, 0xE9 (233)
    // 351.
    EXPECT_EQ(out, "a\\(b\\)\\\\c\\015\\012\\001\\351");
    // The token is the balanced string at the start: the escaped \) does not close it, the nested
    // (c) is kept whole, text after the closing paren is dropped, and an unclosed string gives
    // empty.
    EXPECT_EQ(PostScriptStringToken("(a\\)b(c)d) rest"), "(a\\)b(c)d)");
    EXPECT_EQ(PostScriptStringToken("(never closed"), "");
}

TEST(EPSExport, ShadingIsDrawnAsAPictureOfItsArea)
{
    const std::string objects =
        "5 0 obj\n<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> "
        "/Extend [true true] >>\nendobj\n";
    const TEPS eps = RenderEPS(
        PageFile("q 10 10 50 20 re W n /Sh0 sh Q", "<< /Shading << /Sh0 5 0 R >> >>", objects));
    // The clip, then a picture of just the clipped area: 50 x 20 points at two pixels a point.
    EXPECT_TRUE(Contains(eps.Text, "h\nW\nn\n")) << eps.Text;
    EXPECT_TRUE(Contains(eps.Text, "/Width 100 def\n/Height 40 def\n")) << eps.Text;
    // The picture is placed by a cm that maps the unit square onto the clip rectangle: 50 wide, 20
    // high, corner at (10, 10).
    EXPECT_TRUE(Contains(eps.Text, "[ 50 0 0 20 10 10 ] cm")) << eps.Text;
    EXPECT_TRUE(Contains(eps.Text, "ImageDataDictionaryforImg1 image\n")) << eps.Text;
}

TEST(EPSExport, TransparencyIsDrawnAsAMaskedPictureOfItsArea)
{
    const std::string resources =
        "<< /XObject << /Fm 5 0 R >> /ExtGState << /Half << /ca 0.5 >> /Masked 6 0 R >> >>";
    const TEPS group = RenderEPS(PageFile("/Half gs 1 0 0 1 10 10 cm /Fm Do", resources,
                                          GroupObjects));
    // The group's square never reaches the PostScript as a path: a 40 x 20 point picture
    // of what it changed stands in for it (with no mask: it changed every pixel).
    EXPECT_FALSE(Contains(group.Text, "1 0 0 setrgbcolor")) << group.Text;
    // 80 x 40 pixels is the group's 40 x 20 point BBox at two pixels a point.
    EXPECT_TRUE(Contains(group.Text, "/Width 80 def\n/Height 40 def\n")) << group.Text;
    EXPECT_TRUE(Contains(group.Text, "ImageDataDictionaryforImg1 image\n")) << group.Text;
    EXPECT_EQ(CountLines(group, "q"), CountLines(group, "Q"));

    // A soft mask over the left half: the fill goes as a picture of the half it painted.
    const TEPS masked = RenderEPS(
        PageFile("q /Masked gs 0 0 1 rg 0 0 200 100 re f Q 0 g 0 0 5 5 re f", resources, GroupObjects));
    EXPECT_FALSE(Contains(masked.Text, "0 0 1 setrgbcolor")) << masked.Text;
    // Width and Height 200 are the painted half, 100 x 100 points, at two pixels a point.
    EXPECT_TRUE(Contains(masked.Text, "/Width 200 def\n/Height 200 def\n")) << masked.Text;
    EXPECT_TRUE(Contains(masked.Text, "ImageDataDictionaryforImg1 image\n")) << masked.Text;
    // The page's own fill after the Q is a path again.
    EXPECT_TRUE(Contains(masked.Text, "0 setgray\nf\n")) << masked.Text;
    EXPECT_EQ(CountLines(masked, "q"), CountLines(masked, "Q"));
}

TEST(EPSExport, SamePictureTwiceWritesItsDataOnce)
{
    TPDFEPSExport eps;
    eps.BeginDocument(0, 0, 100, 100);
    TPDFBitmap picture(3, 2, TColor{0x00336699});
    // As the cm lines below show, the six numbers are three corners, top-left (0,50), top-right
    // (50,50) and bottom-left (0,0): x step 50 0, y step 0 50, origin at the bottom-left.
    eps.DrawGraphic(picture, 0, 50, 50, 50, 0, 0);
    eps.DrawGraphic(picture, 50, 100, 100, 100, 50, 50);
    eps.FinishDocument();
    std::string text;
    for (const std::string& line : eps.Lines)
        text += line + "\n";
    // find and rfind agree only when /datastreamfor occurs once, so both draws share one data
    // stream while each still calls image on Img1.
    EXPECT_EQ(text.find("/datastreamfor"), text.rfind("/datastreamfor")) << text;
    EXPECT_EQ(std::count(eps.Lines.begin(), eps.Lines.end(), "ImageDataDictionaryforImg1 image"),
              2);
    EXPECT_TRUE(Contains(text, "[ 50 0 0 50 0 0 ] cm\n")) << text;
    EXPECT_TRUE(Contains(text, "[ 50 0 0 50 50 50 ] cm\n")) << text;
}

TEST(EPSExport, PictureDataRoundTripsThroughTheDecoders)
{
    TPDFEPSExport eps;
    eps.BeginDocument(0, 0, 10, 10);
    TPDFBitmap picture(2, 1, TColor{0});
    picture.SetPixel(0, 0, 10, 20, 30);
    picture.SetPixel(1, 0, 200, 100, 0);
    eps.DrawGraphic(picture, 0, 10, 10, 10, 0, 0);
    const auto data = std::find(eps.Lines.begin(), eps.Lines.end(), "/ReusableStreamDecode filter");
    ASSERT_NE(data, eps.Lines.end());
    // The encoded data sits on the line after the filter line; undoing ASCII85 and then inflating
    // gives the raw RGB bytes row by row: 10 20 30, then 200 100 0.
    const std::string decoded = InflateData(DecodeASCII85(*(data + 1)));
    EXPECT_EQ(decoded, std::string("\x0a\x14\x1e\xc8\x64\x00", 6));
}

TEST(EPSExport, ASCII85GroupsZerosAndLines)
{
    // Empty input gives only the end marker; four zero bytes compress to z; a fifth zero is a
    // one-byte tail written as two characters, !!. A tail of n bytes gives n + 1 characters, so
    // "Ma" gives 3.
    EXPECT_EQ(EncodeASCII85Lines(""), "~>");
    EXPECT_EQ(EncodeASCII85Lines(std::string(4, '\0')), "z~>");
    EXPECT_EQ(EncodeASCII85Lines(std::string(5, '\0')), "z!!~>");
    EXPECT_EQ(EncodeASCII85Lines("Man "), "9jqo^~>");
    EXPECT_EQ(EncodeASCII85Lines("Ma"), "9jn~>");
    std::string data(400, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + 1);
    const std::string encoded = EncodeASCII85Lines(data);
    EXPECT_EQ(DecodeASCII85(encoded), data);
    // Every line before a CR LF is at most 75 characters; start above zero proves at least one
    // break, since 400 bytes encode to 500 characters.
    std::size_t start = 0;
    for (std::size_t end = encoded.find("\r\n"); end != std::string::npos;
         start = end + 2, end = encoded.find("\r\n", start))
        EXPECT_LE(end - start, 75u);
    EXPECT_GT(start, 0u);
}

// Whole files through Ghostscript, when it is installed: no PostScript error in any of them.
TEST(EPSExport, GhostscriptReadsTheFilesWithoutError)
{
    if (!HaveGhostscript())
        GTEST_SKIP() << "Ghostscript is not installed";
    const std::string files[] = {
        PageFile("q 1 0 0 1 10 20 cm 2 w [3 1] 0 d 0 0 m 50 0 l S Q 1 0 0 rg 0 0 1 RG 5 5 20 20 re B"),
        PageFile("q 1 0 0 1 10 10 cm /Fm Do Q", "<< /XObject << /Fm 5 0 R >> >>", FormObject),
        PageFile("/CS0 cs 0.5 scn 0 0 5 5 re f", "<< /ColorSpace << /CS0 5 0 R >> >>", SpotObjects),
        PageFile("q 10 10 50 20 re W n /Sh0 sh Q", "<< /Shading << /Sh0 5 0 R >> >>",
                 "5 0 obj\n<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [50 50 0 50 50 40] "
                 "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>\nendobj\n"),
        PageFile("Q Q q q 0 0 0 0 0 0 cm 0 0 1 1 re f"),
        PageFile("q /Masked gs 0 0 1 rg 0 0 200 100 re f Q /Half gs /Fm Do",
                 "<< /XObject << /Fm 5 0 R >> /ExtGState << /Half << /ca 0.5 >> /Masked 6 0 R >> >>",
                 GroupObjects),
    };
    // The process id keeps parallel test runs from sharing the file; each file of the list
    // overwrites the same path in turn.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("pagelight-eps-" + std::to_string(::getpid()) + ".eps"))
                                 .string();
    for (const std::string& file : files) {
        const TEPS eps = RenderEPS(file);
        {
            std::ofstream out(path, std::ios::binary);
            out << eps.File;
        }
        // The nullpage device runs the file without producing output, and -dSAFER limits its file
        // access; the log is kept so it can be searched for Error.
        const std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + path +
                                    " > " + path + ".log 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << eps.Text;
        const std::string grep = "grep -q Error " + path + ".log";
        // grep exits non-zero when no line holds Error, which is what passes.
        EXPECT_NE(std::system(grep.c_str()), 0) << eps.Text;
    }
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".log");
}

TEST(EPSExport, ColourNumbers)
{
    // Numbers are rounded to at most three decimals with trailing zeros dropped and a space after;
    // -0.0001 rounds to 0 and loses its minus sign; 12.5 and -0.75 show no clamping to 0..1.
    const std::pair<double, const char*> cases[] = {
        {0.5, "0.5 "},   {1, "1 "},       {0, "0 "},       {0.1234, "0.123 "}, {0.1236, "0.124 "},
        {-0.0001, "0 "}, {0.25, "0.25 "}, {12.5, "12.5 "}, {-0.75, "-0.75 "},
    };
    for (const auto& [value, text] : cases) {
        std::string out;
        AppendPostScriptNumber(out, value);
        EXPECT_EQ(out, text) << value;
    }
}

} // namespace
