// Text layout, render modes and Type 3 procedures through the interpreter and a recording canvas.
#include "PDFTemplate.h"
#include "RecordingCanvas.h"
#include "vintrel/fonts/FontCollection.h"
#include "vintrel/fonts/TextShower.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"
#include "vintrel/render/Renderer.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vintrel;

namespace {

// Logs each glyph as "key x y", the device position of its origin, and draws nothing.
class TProbeDrawer : public TPDFFontRasterizer
{
public:
    std::string Log;
    bool DrawGlyph(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix, std::string_view key,
                   double rise, double penOffset) override
    {
        const TPDFPoint p = TransformPoint(matrix, penOffset, rise);
        Log += std::string(key) + " " + TRecordingCanvas::FormatNumber(p.x) + " " +
               TRecordingCanvas::FormatNumber(p.y) + "\n";
        // A unit square in glyph space, so paints have a path to work on.
        const TPDFPoint q = TransformPoint(matrix, penOffset + 100, rise + 100);
        canvas.MoveTo(p.x, p.y);
        canvas.LineTo(q.x, q.y);
        canvas.ClosePath();
        return true;
    }
};

// Object 5: a simple font, codes 32..66 of width 500 except "B" (66) of width 600.
// Object 6: a composite Identity-H font with W [1 [250]] and DW 1000.
// Object 7: the same with Identity-V, W2 [1 [-500 100 800]], DW2 [900 -1000].
// Object 8: a composite font with a CIDToGIDMap two bytes long (CID 0 -> glyph 7).
// Object 10: a Type0 font whose descendant is itself.
// Object 12: a Type 3 font of FontMatrix [0.01 0 0 0.01 0 0]: "a" is a filled 10x10 square
// of width 50 (half an em); "b" strokes a diagonal.
std::string FontFile(const std::string& content)
{
    std::string widths;
    for (int code = 32; code <= 66; ++code)
        widths += code == 66 ? "600 " : "500 ";
    std::string t =
        "%PDF-1.4\n"
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R /C1 6 0 R /V1 7 0 R /G1 8 0 R /R1 10 0 R /T3 12 0 R "
        ">> /Properties << /X << /Type /OCG /Usage << /View << /ViewState /OFF >> >> >> >> >> "
        ">>\nendobj\n"
        "4 0 obj\n<< /Length {len} >>\nstream\n" +
        content +
        "\nendstream\nendobj\n"
        "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Probe /FirstChar 32 /LastChar 66 "
        "/Encoding << /Differences [32 /space 65 /A /B] >> "
        "/Widths [" +
        widths +
        "] /FontDescriptor 20 0 R >>\nendobj\n"
        "6 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /Probe /Encoding /Identity-H "
        "/DescendantFonts [9 0 R] >>\nendobj\n"
        "7 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /Probe /Encoding /Identity-V "
        "/DescendantFonts [9 0 R] >>\nendobj\n"
        "8 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /Probe /Encoding /Identity-H "
        "/DescendantFonts [11 0 R] >>\nendobj\n"
        "9 0 obj\n<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Probe /DW 1000 "
        "/W [1 [250]] /W2 [1 [-500 100 800]] /DW2 [900 -1000] /FontDescriptor 20 0 R >>\n"
        "endobj\n"
        "10 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /Loop /Encoding /Identity-H "
        "/DescendantFonts [10 0 R] >>\nendobj\n"
        "11 0 obj\n<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Probe /CIDToGIDMap 13 0 R "
        "/FontDescriptor 20 0 R >>\nendobj\n"
        "12 0 obj\n<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] "
        "/FontMatrix [0.01 0 0 0.01 0 0] /CharProcs << /a 14 0 R /b 15 0 R >> "
        "/Encoding << /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [50 50] >>\n"
        "endobj\n"
        "13 0 obj\n<< /Length 2 >>\nstream\n" +
        std::string("\x00\x07", 2) +
        "\nendstream\nendobj\n"
        "14 0 obj\n<< /Length {len} >>\nstream\n50 0 0 0 10 10 d1 0 0 10 10 re f\nendstream\n"
        "endobj\n"
        "15 0 obj\n<< /Length {len} >>\nstream\n50 0 0 0 10 10 d1 0 0 m 10 10 l S\nendstream\n"
        "endobj\n"
        "20 0 obj\n<< /Type /FontDescriptor /FontName /Probe /Flags 32 >>\nendobj\n"
        "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n";
    return pagelight::test::BuildPDF(t);
}

struct TShown
{
    std::string Glyphs; // the probe's log
    std::string Lines;  // the recording canvas
    std::string Error;
};

TShown Show(const std::string& content)
{
    TPDFDocument doc;
    if (!doc.OpenFromString(FontFile(content)))
        throw std::runtime_error("fixture does not open");
    TPDFFontCollection fonts;
    fonts.Rasterize = false;
    auto probe = std::make_shared<TProbeDrawer>();
    // The probe stands in for the programs of the simple and composite fonts.
    for (int number : {5, 6, 7, 8}) {
        const TPDFIndRef reference(&doc.Store, number, 0);
        fonts.SelectFont(reference);
        fonts.CurrentFont->Rasterizer = probe;
    }
    fonts.CurrentFont = nullptr;
    TPDFFontTextShower shower(fonts);
    TPDFRenderer renderer;
    renderer.DPI = 72;
    renderer.TextShower = &shower;
    TRecordingCanvas canvas;
    renderer.RenderContent(canvas, doc.PageTree->FindPageDictionary(1), nullptr, nullptr);
    return {probe->Log, canvas.Text(), renderer.ErrorText()};
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

struct TLayoutCase
{
    const char* Name;
    const char* Content;
    const char* Glyphs; // the probe's whole log
};

class Layout : public ::testing::TestWithParam<TLayoutCase>
{
};

TEST_P(Layout, PlacesGlyphs)
{
    const TLayoutCase& c = GetParam();
    const TShown shown = Show(c.Content);
    EXPECT_EQ(shown.Glyphs, c.Glyphs) << c.Name;
    EXPECT_EQ(shown.Error, "") << c.Name;
}

INSTANTIATE_TEST_SUITE_P(
    TextShow, Layout,
    ::testing::Values(
        TLayoutCase{"widths advance", "BT /F1 10 Tf 20 30 Td (AB) Tj (A) Tj ET",
                    "A 20 30\nB 25 30\nA 31 30\n"},
        TLayoutCase{"TJ adjustment", "BT /F1 10 Tf [(A) -500 (B)] TJ ET", "A 0 0\nB 10 0\n"},
        TLayoutCase{"char and word spacing", "BT /F1 10 Tf 1 Tc 2 Tw (A B) Tj ET",
                    "A 0 0\nspace 6 0\nB 14 0\n"},
        TLayoutCase{"horizontal scaling", "BT /F1 10 Tf 50 Tz (AB) Tj (A) Tj ET",
                    "A 0 0\nB 2.5 0\nA 5.5 0\n"},
        TLayoutCase{"rise", "BT /F1 10 Tf 3 Ts (A) Tj ET", "A 0 3\n"},
        // One signed size: the line runs leftward and spacing stays in text space.
        TLayoutCase{"negative size", "BT /F1 -10 Tf 1 Tc (AB) Tj (A) Tj ET",
                    "A 0 0\nB -4 0\nA -9 0\n"},
        TLayoutCase{"composite widths", "BT /C1 10 Tf <00010002> Tj <0001> Tj ET",
                    "GID:1 0 0\nGID:2 2.5 0\nGID:1 12.5 0\n"},
        // W2 gives CID 1 w1y -500 and the position vector (100, 800); CID 2 takes DW2 and
        // half its width (1000) as vx.
        TLayoutCase{"vertical writing", "BT /V1 10 Tf 50 50 Td <00010002> Tj <0001> Tj ET",
                    "GID:1 49 42\nGID:2 45 36\nGID:1 49 27\n"},
        TLayoutCase{"vertical TJ moves down", "BT /V1 10 Tf [<0002> 500 <0002>] TJ ET",
                    "GID:2 -5 -9\nGID:2 -5 -24\n"},
        TLayoutCase{"short CIDToGIDMap gives glyph 0", "BT /G1 10 Tf <00000001> Tj ET",
                    "GID:7 0 0\nGID:0 10 0\n"},
        TLayoutCase{"hidden text advances", "/OC /X BDC BT /F1 10 Tf (A) Tj ET EMC", ""},
        // A Type0 whose descendant is itself gets an empty record: nothing drawn, and the
        // next font still works.
        TLayoutCase{"Type0 loop", "BT /R1 10 Tf <0001> Tj /F1 10 Tf (A) Tj ET", "A 10 0\n"}));

struct TModeCase
{
    int Mode;
    const char* Expected;
    const char* Forbidden;
};

class RenderModes : public ::testing::TestWithParam<TModeCase>
{
};

TEST_P(RenderModes, Paint)
{
    const TModeCase& c = GetParam();
    const TShown shown = Show("BT /F1 10 Tf " + std::to_string(c.Mode) + " Tr (A) Tj ET");
    EXPECT_TRUE(Contains(shown.Lines, c.Expected)) << c.Mode << "\n" << shown.Lines;
    if (*c.Forbidden != '\0') {
        EXPECT_FALSE(Contains(shown.Lines, c.Forbidden)) << c.Mode << "\n" << shown.Lines;
    }
}

INSTANTIATE_TEST_SUITE_P(
    TextShow, RenderModes,
    ::testing::Values(TModeCase{0, "ClosePath\nFillPath\n", "Stroke"},
                      TModeCase{1, "ClosePath\nStrokePath\n", "FillPath"},
                      TModeCase{2, "ClosePath\nFillStrokePath\n", ""},
                      TModeCase{3, "NewPath\n", "ClosePath"},
                      TModeCase{4, "FillPath\nNewPath\nMoveTo 0 0\n", "Stroke"},
                      TModeCase{5, "StrokePath\nNewPath\nMoveTo 0 0\n", "FillPath"},
                      TModeCase{6, "FillStrokePath\nNewPath\n", ""},
                      TModeCase{7, "ClosePath\nSetClipPending 1\nEndPath\n", "Fill"}));

// Clipping modes collect the glyphs of every string up to ET and clip once.
TEST(TextShow, TextClipAccumulatesUntilET)
{
    const TShown shown = Show("BT /F1 10 Tf 7 Tr (A) Tj (B) Tj ET 0 0 5 5 re f");
    const std::string clip = "NewPath\nMoveTo 0 0\nLineTo 1 1\nClosePath\nMoveTo 5 0\n"
                             "LineTo 6 1\nClosePath\nSetClipPending 1\nEndPath\n";
    EXPECT_TRUE(Contains(shown.Lines, clip)) << shown.Lines;
    EXPECT_EQ(shown.Lines.find("SetClipPending"), shown.Lines.rfind("SetClipPending"));
}

TEST(TextShow, Type3ProcedurePlacedThroughFontMatrix)
{
    // FontMatrix 0.01 at size 10: the 10-unit square is 1 text unit, the width 50 is half an
    // em (5 units); Tc stays in text space.
    const TShown shown = Show("BT /T3 10 Tf 20 30 Td 1 Tc (aa) Tj (a) Tj ET");
    EXPECT_TRUE(Contains(shown.Lines, "MoveTo 20 30\nLineTo 21 30\nLineTo 21 31\n")) << shown.Lines;
    EXPECT_TRUE(Contains(shown.Lines, "MoveTo 26 30\nLineTo 27 30\n")) << shown.Lines;
    EXPECT_TRUE(Contains(shown.Lines, "MoveTo 32 30\nLineTo 33 30\n")) << shown.Lines;
    EXPECT_EQ(shown.Error, "");
}

} // namespace

namespace {

// A d1 glyph is painted in the text's colour: its strokes take the fill colour in mode 0.
TEST(TextShow, UncolouredType3GlyphStrokesInFillColour)
{
    const TShown shown = Show("1 0 0 rg 0 0 1 RG BT /T3 10 Tf (b) Tj ET");
    EXPECT_TRUE(Contains(shown.Lines, "SetStrokeColor #FF0000\n")) << shown.Lines;
    EXPECT_FALSE(Contains(shown.Lines, "SetStrokeColor #0000FF\n")) << shown.Lines;
}

} // namespace

namespace {

// A canvas that keeps the matrix itself (a page description) is told the placement of a Type 3
// glyph before its procedure draws, inside the level that encloses the procedure.
TEST(TextShow, Type3GlyphPlacementReachesACanvasThatKeepsTheMatrix)
{
    class TMatrixCanvas final : public TRecordingCanvas
    {
    public:
        void SetCurrentMatrix(const TPDFMatrix& m) override
        {
            std::string line = "Matrix";
            for (double v : {m.a, m.b, m.c, m.d, m.e, m.f})
                line += " " + FormatNumber(v);
            Lines.push_back(line);
        }
    };
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(FontFile("BT /T3 10 Tf 20 30 Td (a) Tj ET")));
    TPDFFontCollection fonts;
    fonts.Rasterize = false;
    TPDFFontTextShower shower(fonts);
    TPDFRenderer renderer;
    renderer.TextShower = &shower;
    renderer.PageDictionary = doc.PageTree->FindPageDictionary(1);
    TMatrixCanvas canvas;
    renderer.RenderPageOn(canvas, TPDFMatrix(), 612, 792);
    const std::string text = canvas.Text();
    const std::size_t placed = text.find("Matrix 0.1 0 0 0.1 20 30\n");
    ASSERT_NE(placed, std::string::npos) << text;
    const std::size_t square = text.find("MoveTo 20 30\nLineTo 21 30\n", placed);
    ASSERT_NE(square, std::string::npos) << text;
    // No restore between the placement and the glyph's own path.
    EXPECT_EQ(text.substr(placed, square - placed).find("RestoreClip"), std::string::npos) << text;
    EXPECT_EQ(renderer.ErrorText(), "");
}

} // namespace

namespace {

std::size_t CountLines(const std::string& text, const std::string& line)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        count += at == 0 || text[at - 1] == '\n' ? 1 : 0;
    return count;
}

struct TLongStringCase
{
    int Mode;
    const char* Paint; // the paint of each batch; "" when the mode paints nothing
};

class LongString : public ::testing::TestWithParam<TLongStringCase>
{
};

// One string of 100,000 glyphs is painted in a few batches, not as one path that grows with
// the string, and every glyph is still painted once. The probe's glyph is three commands, so a
// batch holds some 44,000 glyphs. Clipping modes still clip to every glyph of the string, once.
TEST_P(LongString, PaintedInBatchesAndClipsToEveryGlyph)
{
    const TLongStringCase& c = GetParam();
    constexpr std::size_t Glyphs = 100'000;
    const TShown shown = Show("BT /F1 1 Tf " + std::to_string(c.Mode) + " Tr (" +
                              std::string(Glyphs, 'A') + ") Tj ET");
    ASSERT_EQ(shown.Error, "");
    const bool clips = c.Mode >= 4;
    const bool paints = *c.Paint != '\0';
    EXPECT_EQ(CountLines(shown.Lines, "SetClipPending"), clips ? 1u : 0u);
    EXPECT_EQ(CountLines(shown.Lines, "MoveTo"), (paints ? Glyphs : 0) + (clips ? Glyphs : 0));
    if (paints) {
        const std::string paint = std::string(c.Paint) + "\n";
        EXPECT_EQ(CountLines(shown.Lines, paint), 3u) << c.Mode;
        // Each batch holds whole glyphs, and the next (or the clip at ET) starts a path of its
        // own.
        EXPECT_EQ(CountLines(shown.Lines, "ClosePath\n" + paint + "NewPath"), clips ? 3u : 2u)
            << c.Mode;
    }
    if (clips) {
        // The clip is applied at ET, after the last batch, from all glyphs of the string.
        const std::size_t clip = shown.Lines.find("SetClipPending");
        const std::size_t last = shown.Lines.rfind("NewPath\n", clip);
        EXPECT_EQ(CountLines(shown.Lines.substr(last, clip - last), "MoveTo"), Glyphs);
    }
}

INSTANTIATE_TEST_SUITE_P(TextShow, LongString,
                         ::testing::Values(TLongStringCase{0, "FillPath"},
                                           TLongStringCase{1, "StrokePath"},
                                           TLongStringCase{2, "FillStrokePath"},
                                           TLongStringCase{4, "FillPath"},
                                           TLongStringCase{6, "FillStrokePath"},
                                           TLongStringCase{7, ""}));

} // namespace
