// Fonts whose embedded program cannot be read are drawn with the installed face they would get
// if they were not embedded, with the widths of their own dictionary, and say so once.
#include "PDFTemplate.h"
#include "RecordingCanvas.h"
#include "vintrel/fonts/FontCollection.h"
#include "vintrel/fonts/TextShower.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"
#include "vintrel/render/Renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace vintrel;

// Text drawn with installed substitutes loads fontconfig's process-wide configuration, which is
// never freed; LeakSanitizer is told to leave frames of that library alone (every other leak
// still fails).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

// Each font's program is damaged the way real files are: a Type 1 program whose encrypted part
// is noise, an sfnt whose table directory is cut off, CFF data with a broken header and INDEX,
// and bytes that are no font program at all. Every font gives "A" (code 65, or CID 65) a
// width of 612, which no installed face has, and "B" 500. The CID fonts are named so that
// their substitute is a TrueType face: a CFF face has no glyphs for the "uniXXXX" keys that
// composite fonts drawn by Unicode look up, whether embedded or not.
std::string DamagedFontFile(const std::string& content)
{
    const std::string simpleWidths = "/FirstChar 65 /LastChar 66 /Widths [612 500]";
    const std::string cidInfo = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                                "/Supplement 0 >> /W [65 [612 500]]";
    const std::string objects =
        "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica " + simpleWidths +
        " /FontDescriptor 10 0 R >>\nendobj\n"
        "6 0 obj\n<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial " + simpleWidths +
        " /Encoding /WinAnsiEncoding /FontDescriptor 11 0 R >>\nendobj\n"
        "7 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica " + simpleWidths +
        " /FontDescriptor 12 0 R >>\nendobj\n"
        "8 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Frutiger /Encoding /Identity-H "
        "/DescendantFonts [13 0 R] >>\nendobj\n"
        "9 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Frutiger /Encoding /Identity-H "
        "/DescendantFonts [15 0 R] >>\nendobj\n"
        "10 0 obj\n<< /Type /FontDescriptor /FontName /ABCDEF+Helvetica /Flags 32 "
        "/FontFile 20 0 R >>\nendobj\n"
        "11 0 obj\n<< /Type /FontDescriptor /FontName /ABCDEF+Arial /Flags 32 "
        "/FontFile2 21 0 R >>\nendobj\n"
        "12 0 obj\n<< /Type /FontDescriptor /FontName /ABCDEF+Helvetica /Flags 32 "
        "/FontFile3 22 0 R >>\nendobj\n"
        "13 0 obj\n<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Arial " + cidInfo +
        " /FontDescriptor 14 0 R >>\nendobj\n"
        "14 0 obj\n<< /Type /FontDescriptor /FontName /ABCDEF+Arial /Flags 32 "
        "/FontFile2 23 0 R >>\nendobj\n"
        "15 0 obj\n<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+Arial " + cidInfo +
        " /FontDescriptor 16 0 R >>\nendobj\n"
        "16 0 obj\n<< /Type /FontDescriptor /FontName /ABCDEF+Arial /Flags 32 "
        "/FontFile3 24 0 R >>\nendobj\n"
        "20 0 obj\n<< /Length1 80 /Length2 60 /Length3 0 /Length {len} >>\nstream\n"
        "%!PS-AdobeFont-1.0: Helvetica 001.000\n/FontName /Helvetica def\n"
        "currentfile eexec\n"
        "\x9d\x17\xe2\x05\x8c\x33\x71\xa0\x4f\xbb\x12\xd6\x7e\x58\xc1\x09\xfa\x26\x93\x3e"
        "\x60\xab\x0d\xe7\x4a\x91\xc8\x35\x7f\x2b\x16\xee\x84\x59\xd0\x03\xb6\x6c\x21\xf8"
        "\nendstream\nendobj\n"
        "21 0 obj\n<< /Length {len} >>\nstream\n" +
        std::string("\x00\x01\x00\x00\x00\x09\x00\x80\x00\x03\x00\x10glyf\x00\x00", 18) +
        "\nendstream\nendobj\n"
        "22 0 obj\n<< /Subtype /Type1C /Length {len} >>\nstream\n" +
        std::string("\x01\x00\x04\x04\x00\x01\x01\x01\xff", 9) +
        "\nendstream\nendobj\n"
        "23 0 obj\n<< /Length {len} >>\nstream\nthis is no font program\nendstream\nendobj\n"
        "24 0 obj\n<< /Subtype /CIDFontType0C /Length {len} >>\nstream\n" +
        std::string("\x01\x00\x04\x04\x00\x02\x01", 7) + "\nendstream\nendobj\n";
    return pagelight::test::PageFile(
        content, "<< /Font << /T1 5 0 R /TT 6 0 R /C3 7 0 R /CT 8 0 R /CC 9 0 R >> >>", objects);
}

struct TFontCase
{
    const char* Resource;
    int Object;
    const char* Key; // the program key the note names
    const char* Text;
};

class DamagedProgram : public ::testing::TestWithParam<TFontCase>
{
protected:
    void SetUp() override
    {
        if (!LoadSystemFontData(ChooseSystemFont("Arial", 0)).Bytes ||
            !LoadSystemFontData(ChooseSystemFont("Frutiger", 32)).Bytes ||
            !LoadSystemFontData(ChooseSystemFont("Helvetica", 0)).Bytes)
            GTEST_SKIP() << "the installed faces of the substitutes are missing";
    }
};

std::vector<double> MoveToXs(const std::string& lines)
{
    std::vector<double> xs;
    for (std::size_t at = lines.find("MoveTo "); at != std::string::npos;
         at = lines.find("MoveTo ", at + 1))
        xs.push_back(std::strtod(lines.c_str() + at + 7, nullptr));
    return xs;
}

TEST_P(DamagedProgram, DrawnWithTheSubstituteAndItsOwnWidths)
{
    const TFontCase& c = GetParam();
    // Two equal glyphs: their outlines lie one /Widths advance (612 at size 10) apart.
    const std::string content =
        std::string("BT /") + c.Resource + " 10 Tf 20 50 Td " + c.Text + " Tj ET";
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(DamagedFontFile(content)));
    TPDFFontCollection fonts;
    TPDFFontTextShower shower(fonts);
    TPDFRenderer renderer;
    renderer.DPI = 72;
    renderer.TextShower = &shower;
    TRecordingCanvas canvas;
    renderer.RenderContent(canvas, doc.PageTree->FindPageDictionary(1), nullptr, nullptr);
    EXPECT_EQ(renderer.ErrorText(), "");

    const std::string& lines = canvas.Text();
    const std::vector<double> xs = MoveToXs(lines);
    ASSERT_GE(xs.size(), 2u) << c.Resource << "\n" << lines;
    ASSERT_EQ(xs.size() % 2, 0u) << lines;
    EXPECT_NEAR(xs[xs.size() / 2] - xs[0], 6.12, 0.011) << c.Resource << "\n" << lines;
    EXPECT_NE(lines.find("FillPath"), std::string::npos) << lines;

    // One line for the font, however many glyphs it drew and however often it is selected.
    const TPDFIndRef reference(&doc.Store, c.Object, 0);
    fonts.SelectFont(reference);
    const std::vector<std::string> notes = fonts.TakeNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(std::string("ABCDEF+")), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find(std::string("(") + c.Key + ")"), std::string::npos) << notes[0];
    EXPECT_TRUE(fonts.TakeNotes().empty());
}

INSTANTIATE_TEST_SUITE_P(DamagedFont, DamagedProgram,
                         ::testing::Values(TFontCase{"T1", 5, "FontFile", "(AA)"},
                                           TFontCase{"TT", 6, "FontFile2", "(AA)"},
                                           TFontCase{"C3", 7, "FontFile3", "(AA)"},
                                           TFontCase{"CT", 8, "FontFile2", "<00410041>"},
                                           TFontCase{"CC", 9, "FontFile3", "<00410041>"}));

// Names come from the file: a note never carries its control characters, and a page of many
// damaged fonts gives a bounded number of lines.
TEST(DamagedFont, NotesAreBoundedAndPrintable)
{
    std::string fonts = "<< /Font << ";
    std::string objects;
    for (int i = 0; i < 40; ++i) {
        const int number = 10 + 2 * i;
        fonts += "/F" + std::to_string(i) + " " + std::to_string(number) + " 0 R ";
        objects += std::to_string(number) +
                   " 0 obj\n<< /Type /Font /Subtype /TrueType /BaseFont /Bad#0A#0DName "
                   "/FontDescriptor " +
                   std::to_string(number + 1) + " 0 R >>\nendobj\n" + std::to_string(number + 1) +
                   " 0 obj\n<< /Type /FontDescriptor /Flags 32 /FontFile2 5 0 R >>\nendobj\n";
    }
    fonts += ">> >>";
    objects = "5 0 obj\n<< /Length 4 >>\nstream\nnone\nendstream\nendobj\n" + objects;
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(pagelight::test::PageFile("", fonts, objects)));
    TPDFFontCollection collection;
    for (int i = 0; i < 40; ++i)
        collection.SelectFont(TPDFIndRef(&doc.Store, 10 + 2 * i, 0));
    const std::vector<std::string> notes = collection.TakeNotes();
    ASSERT_GE(notes.size(), 2u);
    EXPECT_LE(notes.size(), 17u);
    EXPECT_NE(notes.back().find("more fonts"), std::string::npos) << notes.back();
    for (const std::string& note : notes)
        for (const char ch : note)
            EXPECT_TRUE(ch >= ' ' && ch < 0x7F) << note;
    EXPECT_NE(notes[0].find("Bad??Name"), std::string::npos) << notes[0];
}

} // namespace
