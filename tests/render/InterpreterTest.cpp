/*
 * Tests the content-stream interpreter by parsing small PDF fixtures, rendering page 1 into a
 * TRecordingCanvas and searching its text log for expected call sequences. Interpret opens the
 * file, runs RenderContent and returns the log with the renderer's error text. Parameterised cases
 * each cover one operator. Named tests cover joined content arrays, optional content, nested and
 * self-referencing forms, name escapes, the operator budget, deep q nesting, and annotations that
 * still draw after the content throws. They also cover appearance states and page raster sizing.
 */
#include "PDFTemplate.h"
#include "RecordingCanvas.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"
#include "vintrel/render/RasterDevice.h"
#include "vintrel/render/Renderer.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vintrel;

namespace {

using pagelight::test::PageFile;

// Holds the canvas log and the renderer's error text after one page render.
struct TRendered
{
    std::string Lines;
    std::string Error;
};

TRendered Interpret(const std::string& file, TRecordingCanvas& canvas)
{
    TPDFDocument doc;
    // A fixture that fails to open throws, so the test fails loudly instead of searching an empty
    // recording.
    if (!doc.OpenFromString(file))
        throw std::runtime_error("fixture does not open");
    TPDFRenderer renderer;
    renderer.DPI = 72;
    TPDFDictionary* page = doc.PageTree->FindPageDictionary(1);
    renderer.RenderContent(canvas, page, nullptr, nullptr);
    return {canvas.Text(), renderer.ErrorText()};
}

// Clip calls are left out of the log so they do not break up the path sequences the cases search
// for.
TRendered Interpret(const std::string& file)
{
    TRecordingCanvas canvas;
    canvas.RecordClip = false;
    return Interpret(file, canvas);
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

struct TCase
{
    const char* Name;
    const char* Content;
    const char* Expected;  // must appear in the recording
    const char* Forbidden; // must not appear (may be empty)
};

class InterpreterCases : public ::testing::TestWithParam<TCase>
{
};

TEST_P(InterpreterCases, Records)
{
    const TCase& c = GetParam();
    const TRendered r = Interpret(PageFile(c.Content));
    EXPECT_TRUE(Contains(r.Lines, c.Expected)) << c.Name << "\n" << r.Lines;
    // An empty Forbidden skips the negative check. The "sh" case has an empty Expected, which
    // always matches, so only its Forbidden "Path" is tested.
    if (*c.Forbidden != '\0') {
        EXPECT_FALSE(Contains(r.Lines, c.Forbidden)) << c.Name << "\n" << r.Lines;
    }
    // Every case must also render without any error text.
    EXPECT_EQ(r.Error, "") << c.Name;
}

// The expected values come from these calculations. The dash [4 2] phase 1 at width 2 is divided
// by the width, giving [2 1] 0.5. An odd dash array [3] is doubled to [3 3]. Colour components are
// clamped, so 2, 0.5 and -1 become FF, 80 and 00. The cm case maps (1, 1) to (2 * 1 + 10, 3 * 1 +
// 10) = (12, 13). For v the first control is the current point (1, 1), and for y the second
// control repeats the end (3, 3).
INSTANTIATE_TEST_SUITE_P(
    Operators, InterpreterCases,
    ::testing::Values(
        TCase{"stroke", "0 0 m 10 20 l S", "NewPath\nMoveTo 0 0\nLineTo 10 20\n", ""},
        TCase{"rectangle closes", "1 2 3 4 re f",
              "MoveTo 1 2\nLineTo 4 2\nLineTo 4 6\nLineTo 1 6\nClosePath\n", ""},
        TCase{"odd dash doubles", "[3] 0 d 0 0 m 1 1 l S", "SetDash [3 3] 0\n", ""},
        TCase{"dash over width", "2 w [4 2] 1 d 0 0 m 1 1 l S", "SetDash [2 1] 0.5\n", ""},
        TCase{"negative dash draws solid", "[3 -1] 0 d 0 0 m 1 1 l S", "SetDash [] 0\n",
              "SetDash [3"},
        TCase{"zero dash draws solid", "[0 0] 0 d 0 0 m 1 1 l S", "SetDash [] 0\n", "SetDash [0"},
        TCase{"zero width is one pixel", "0 w 0 0 m 1 1 l S", "SetLineWidth 1\n", ""},
        TCase{"negative width", "-3 w 0 0 m 1 1 l S", "SetLineWidth 3\n", ""},
        TCase{"colour clamped", "2 0.5 -1 rg 0 0 1 1 re f", "SetFillColor #FF8000\n", ""},
        TCase{"cmyk white", "0 0 0 0 k 0 0 1 1 re f", "SetFillColor #FFFFFF\n", ""},
        TCase{"gray stroke", "0.5 G 0 0 m 1 1 l S", "SetStrokeColor #808080\n", ""},
        TCase{"d1 locks colour", "d1 1 0 0 RG 0 0 m 1 1 l S", "SetStrokeColor #000000\n",
              "#FF0000"},
        TCase{"pattern fill skipped", "/Pattern cs /P1 scn 0 0 1 1 re f", "EndPath\n", "FillPath"},
        TCase{"pattern fill, stroke kept", "/Pattern cs /P1 scn 0 0 1 1 re B", "StrokePath\n",
              "FillStrokePath"},
        TCase{"sh paints nothing", "/Sh1 sh", "", "Path"},
        TCase{"even-odd fill", "0 0 1 1 re f*", "SetFillRule 2\nSetFillColor #000000\nFillPath\n",
              ""},
        TCase{"cm scales", "2 0 0 3 10 10 cm 1 1 m S", "MoveTo 12 13\n", ""},
        TCase{"extra Q keeps state", "1 0 0 rg Q 0 1 0 rg Q 0 0 1 1 re f", "SetFillColor #00FF00\n",
              ""},
        TCase{"q Q restores colour", "q 1 0 0 rg Q 0 0 1 1 re f", "SetFillColor #000000\n",
              "#FF0000\nFillPath"},
        TCase{"final one-byte token", "0 0 m 5 5 l S", "StrokePath\n", ""},
        TCase{"v uses current point", "1 1 m 2 2 3 3 v S", "CurveTo 1 1 2 2 3 3\n", ""},
        TCase{"y repeats end", "0 0 m 1 1 3 3 y S", "CurveTo 1 1 3 3 3 3\n", ""},
        TCase{"stray words are pushed", "foo bar 0 0 m 1 1 l S", "LineTo 1 1\n", ""},
        TCase{"missing operands read 0", "m l S", "MoveTo 0 0\nLineTo 0 0\n", ""},
        TCase{"n discards", "0 0 1 1 re W n", "EndPath\n", "FillPath"},
        // A comment counts as white space to the end of its line, also right after an operator
        // (a file that wrote "re%" drew none of its rectangles).
        TCase{"comments are white space", "1 0 0 rg % 0 1 0 rg\n1 2 3 4 re% f\r0 0 1 rg\nf",
              "SetFillColor #0000FF\nFillPath\n", "#00FF00"},
        TCase{"inline image skipped", "BI /W 1 /H 1 /BPC 8 /CS /G ID \x01\x02 S f EI 0 0 m 1 1 l S",
              "LineTo 1 1\nSetStrokeAlpha", "FillPath"}));

TEST(Interpreter, ContentsArrayJoinsStreams)
{
    // Stream 4 ends in "1" and stream 5 starts with "0 20": joined with nothing between them
    // the token is "10", so the line goes to 10 20 (with a separator it would go to 0 20).
    const std::string extra = "5 0 obj\n<< /Length {len} >>\nstream\n0 20 l S\nendstream\nendobj\n";
    std::string file = PageFile("0 0 m 1", "<< >>", extra);
    // The page's single content reference becomes an array of streams 4 and 5.
    file = pagelight::test::Edit(file, "/Contents 4 0 R", "/Contents [4 0 R 5 0 R]");
    const TRendered r = Interpret(pagelight::test::BuildPDF(file));
    EXPECT_TRUE(Contains(r.Lines, "MoveTo 0 0\nLineTo 10 20\n")) << r.Lines;
}

TEST(Interpreter, OptionalContentOffHidesUntilEMC)
{
    const std::string resources =
        "<< /Properties << /OC1 << /Type /OCG /Usage << /View << /ViewState /OFF >> >> >> >> >>";
    const TRendered r =
        Interpret(PageFile("/OC /OC1 BDC 1 0 0 rg 0 0 1 1 re f EMC 0 0 2 2 re f", resources));
    // Inside the hidden BDC/EMC span the path is still built, but it ends with EndPath instead of
    // FillPath.
    EXPECT_TRUE(Contains(r.Lines, "LineTo 0 1\nClosePath\nSetFillAlpha 1\nSetFillRule 1\n"
                                  "SetFillColor #FF0000\nEndPath\n"))
        << r.Lines;
    // The colour change still took effect, and the fill after EMC is drawn with it.
    EXPECT_TRUE(Contains(r.Lines,
                         "LineTo 2 2\nLineTo 0 2\nClosePath\nSetFillAlpha 1\nSetFillRule 1\n"
                         "SetFillColor #FF0000\nFillPath"))
        << r.Lines;
}

TEST(Interpreter, FormsNestAndSelfReferenceIsRefused)
{
    const std::string resources = "<< /XObject << /F1 5 0 R >> /ExtGState << /G << /ca 3 >> >> >>";
    const std::string form = "5 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                             "/Matrix [2 0 0 2 0 0] /Resources << /XObject << /F1 5 0 R >> >> "
                             "/Length {len} >>\nstream\n1 1 m 2 2 l S /F1 Do\nendstream\nendobj\n";
    // The form's Matrix doubles coordinates, so its line from 1 1 to 2 2 is recorded as 2 2 to 4
    // 4. The out-of-range /ca 3 from /G is expected to produce no error.
    const TRendered r = Interpret(PageFile("/G gs /F1 Do", resources, form));
    EXPECT_TRUE(Contains(r.Lines, "MoveTo 2 2\nLineTo 4 4\n")) << r.Lines;
    // Drawn once: the form's own Do of itself is refused.
    EXPECT_EQ(r.Lines.find("MoveTo 2 2"), r.Lines.rfind("MoveTo 2 2"));
    EXPECT_EQ(r.Error, "");
}

TEST(Interpreter, NameOperandsDecodeEscapes)
{
    // "/Im#20X" is the name "Im X" (ISO 32000-1 7.3.5); "#2" without a second digit stays.
    const std::string resources = "<< /XObject << /Im#20X 5 0 R /A#2 5 0 R >> >>";
    const std::string form = "5 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                             "/Length {len} >>\nstream\n1 1 m 7 7 l S\nendstream\nendobj\n";
    const TRendered escaped = Interpret(PageFile("/Im#20X Do", resources, form));
    EXPECT_TRUE(Contains(escaped.Lines, "LineTo 7 7")) << escaped.Lines;
    // #58 is the escape for X, so this name also resolves to the "Im X" entry.
    const TRendered plain = Interpret(PageFile("/Im#20#58 Do", resources, form));
    EXPECT_TRUE(Contains(plain.Lines, "LineTo 7 7")) << plain.Lines;
    // The incomplete escape is kept as written, matching the resource key "A#2".
    const TRendered partial = Interpret(PageFile("/A#2 Do", resources, form));
    EXPECT_TRUE(Contains(partial.Lines, "LineTo 7 7")) << partial.Lines;
    // #21 decodes to a different character, so no key matches and nothing is drawn.
    const TRendered missing = Interpret(PageFile("/Im#21X Do", resources, form));
    EXPECT_FALSE(Contains(missing.Lines, "LineTo 7 7")) << missing.Lines;
}

TEST(Interpreter, FormsDrawnAgainKeepTheirOwnContent)
{
    // Decoded form content is kept for the render: each form must still draw its own.
    const std::string resources = "<< /XObject << /A 5 0 R /B 6 0 R >> >>";
    const std::string forms = "5 0 obj\n<< /Subtype /Form /BBox [0 0 99 99] /Length {len} "
                              ">>\nstream\n0 0 m 5 5 l S\nendstream\nendobj\n"
                              "6 0 obj\n<< /Subtype /Form /BBox [0 0 99 99] /Length {len} "
                              ">>\nstream\n0 0 m 6 6 l S\nendstream\nendobj\n";
    const TRendered r =
        Interpret(PageFile("/A Do /B Do 1 0 0 1 10 0 cm /A Do /B Do", resources, forms));
    const std::string expected[] = {"LineTo 5 5", "LineTo 6 6", "LineTo 15 5", "LineTo 16 6"};
    // Each search starts where the previous match was found, so the four lines must appear in this
    // order.
    std::size_t at = 0;
    for (const std::string& line : expected) {
        at = r.Lines.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << r.Lines;
    }
}

TEST(Interpreter, OperatorBudgetEndsThePage)
{
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(PageFile("0 0 m 1 1 l S 0 0 m 2 2 l S 0 0 m 3 3 l S")));
    TPDFRenderer renderer;
    renderer.OperatorBudget = 9; // tokens: the first line has 7
    TRecordingCanvas canvas;
    renderer.RenderContent(canvas, doc.PageTree->FindPageDictionary(1), nullptr, nullptr);
    EXPECT_NE(renderer.ErrorText().find("operator budget"), std::string::npos)
        << renderer.ErrorText();
    EXPECT_NE(canvas.Text().find("LineTo 1 1"), std::string::npos);
    // The second line's l is token 13, beyond the budget of 9, so LineTo 2 2 is never recorded.
    EXPECT_EQ(canvas.Text().find("LineTo 2 2"), std::string::npos);
}

TEST(Interpreter, DeepSaveStackIsBounded)
{
    std::string content;
    for (int i = 0; i < 10000; ++i)
        content += "q ";
    content += "1 0 0 rg ";
    for (int i = 0; i < 10000; ++i)
        content += "Q ";
    content += "0 0 1 1 re f";
    const TRendered r = Interpret(PageFile(content));
    // Whatever limit the save stack has, the matching Qs leave the initial black fill in place,
    // not the red set at the deepest level.
    EXPECT_TRUE(Contains(r.Lines, "SetFillColor #000000\nFillPath")) << r.Lines.substr(0, 200);
}

class ThrowingCanvas : public TRecordingCanvas
{
public:
    // Makes the page's own "f" throw partway through the content, so the annotation pass runs
    // after a failure.
    void FillPath() override { throw std::runtime_error("boom"); }
};

TEST(Interpreter, AnnotationsDrawnAfterContentFails)
{
    const std::string extra =
        "5 0 obj\n<< /Type /Annot /Subtype /Square /Rect [10 10 30 20] /AP << /N 6 0 R >> "
        ">>\nendobj\n"
        "6 0 obj\n<< /BBox [10 0 0 10] /Length {len} >>\nstream\n0 0 m 10 10 l "
        "S\nendstream\nendobj\n"
        "7 0 obj\n<< /Type /Annot /Rect [0 0 5 5] /F 2 /AP << /N 6 0 R >> >>\nendobj\n";
    // The fourth argument adds an /Annots array to the page dictionary.
    const std::string file = PageFile("0 0 1 1 re f", "<< >>", extra, "/Annots [5 0 R 7 0 R]");
    ThrowingCanvas canvas;
    canvas.RecordClip = false;
    const TRendered r = Interpret(file, canvas);
    // rfind with start 0 is a prefix test: the error text must begin with the exception message
    // and then a token position.
    EXPECT_EQ(r.Error.rfind("Rendering exception: boom\r\nToken position ", 0), 0u) << r.Error;
    // BBox corners normalised: [0 0 10 10] onto [10 10 30 20] scales x by 2.
    EXPECT_TRUE(Contains(r.Lines, "MoveTo 10 10\nLineTo 30 20\n")) << r.Lines;
    // The hidden annotation (F 2) is skipped: only one appearance run.
    EXPECT_EQ(r.Lines.find("MoveTo 10 10\nLineTo 30 20"),
              r.Lines.rfind("MoveTo 10 10\nLineTo 30 20"));
}

TEST(Interpreter, AppearanceStateByReference)
{
    // /AS as a reference to the appearance stream itself (7), and as a reference to a name
    // object (9) that selects /On (6) from the state dictionary.
    const std::string extra =
        "5 0 obj\n<< /Type /Annot /Rect [0 0 10 10] /AP << /N << /On 6 0 R /Off 7 0 R >> >> "
        "/AS 7 0 R >>\nendobj\n"
        "6 0 obj\n<< /BBox [0 0 10 10] /Length {len} >>\nstream\n0 0 m 3 3 l S\nendstream\nendobj\n"
        "7 0 obj\n<< /BBox [0 0 10 10] /Length {len} >>\nstream\n0 0 m 4 4 l S\nendstream\nendobj\n"
        "8 0 obj\n<< /Type /Annot /Rect [0 0 10 10] /AP << /N << /On 6 0 R /Off 7 0 R >> >> "
        "/AS 9 0 R >>\nendobj\n"
        "9 0 obj\n/On\nendobj\n";
    // The page content is empty, so only the two annotation appearances draw.
    const TRendered r = Interpret(PageFile("", "<< >>", extra, "/Annots [5 0 R 8 0 R]"));
    EXPECT_TRUE(Contains(r.Lines, "LineTo 4 4")) << r.Lines;
    EXPECT_TRUE(Contains(r.Lines, "LineTo 3 3")) << r.Lines;
    EXPECT_EQ(r.Error, "");
}

TEST(PageSetup, RasterSizes)
{
    struct
    {
        const char* Keys;
        double Dpi;
        std::int64_t W, H;
    } cases[] = {{"/MediaBox [0 0 612 792]", 96, 816, 1056},
                 {"/MediaBox [0 0 612 792]", 100, 850, 1100},
                 {"/MediaBox [0 0 612 792]", 150, 1275, 1650},
                 {"/MediaBox [0 0 595.28 841.89]", 72, 596, 842},
                 {"/MediaBox [0 0 612 792] /Rotate 90", 72, 792, 612},
                 {"/MediaBox [0 0 612 792] /Rotate -90", 72, 792, 612},
                 {"/MediaBox [0 0 612 792] /Rotate 45", 72, 612, 792},
                 {"/MediaBox [612 792 0 0] /CropBox [0 0 100 50]", 72, 100, 50},
                 {"/MediaBox [39 39 696 759] /CropBox [0 0 735 798]", 72, 657, 720},
                 {"/MediaBox [0 0 100 100] /CropBox [200 200 300 300]", 72, 100, 100},
                 {"/MediaBox [0 0 0 0]", 72, 1, 1},
                 {"/MediaBox [0 0 612 792]", 0, 9, 11},
                 {"/MediaBox /Bad", 72, 612, 792}};
    // Sizes are points * dpi / 72 with fractions rounded up: 612 * 96 / 72 = 816, and 595.28 at 72
    // gives 596. A 90 or -90 rotation swaps the sides, while 45 is ignored. A reversed MediaBox is
    // normalised and clipped by the CropBox, and a CropBox entirely outside it leaves the 100 by
    // 100 MediaBox. An empty box gives 1 by 1, DPI 0 acts as 1 (8.5 rounds up to 9), and an
    // unreadable MediaBox falls back to 612 by 792.
    for (const auto& c : cases) {
        TPDFStructure store;
        TPDFDictionary* page =
            store.ParseObject(std::string("<< /Type /Page ") + c.Keys + " >>")->AsDictionary();
        std::int64_t w = 0, h = 0;
        TPDFRenderer::PageRasterSize(page, c.Dpi, w, h);
        EXPECT_EQ(w, c.W) << c.Keys << " @" << c.Dpi;
        EXPECT_EQ(h, c.H) << c.Keys << " @" << c.Dpi;
    }
}

TEST(PageSetup, HugeRasterFailsCleanly)
{
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(PageFile("0 0 m 1 1 l S")));
    TPDFRenderer renderer;
    // A million DPI asks for a raster far too large, and RenderRasterPage must report it as
    // EPDFSurfaceError.
    renderer.DPI = 1e6;
    renderer.PageDictionary = doc.PageTree->FindPageDictionary(1);
    EXPECT_THROW(RenderRasterPage(renderer), EPDFSurfaceError);
}

} // namespace
