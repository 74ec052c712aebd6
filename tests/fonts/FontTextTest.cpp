// The text a font's codes stand for: names, ToUnicode maps and the single-byte plain text.
#include "PDFTemplate.h"
#include "vintrel/fonts/FontCollection.h"
#include "vintrel/reader/PDFDocument.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vintrel;

namespace {

// Object 5: Helvetica with /Aacute at 65, a ToUnicode map sending 65 to the euro sign and 66
// to a CJK character. Object 6: the same font without the map.
std::string FontFile()
{
    const std::string map =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "1 begincodespacerange <00> <FF> endcodespacerange\n"
        "2 beginbfchar <41> <20AC> <42> <4E2D> endbfchar\n"
        "endcmap CMapName currentdict /CMap defineresource pop end end";
    const std::string t =
        "%PDF-1.4\n"
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>\nendobj\n"
        "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
        "/Encoding << /Differences [65 /Aacute] >> /ToUnicode 7 0 R >>\nendobj\n"
        "6 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
        "/Encoding << /Differences [65 /Aacute] >> >>\nendobj\n"
        "7 0 obj\n<< /Length {len} >>\nstream\n" +
        map +
        "\nendstream\nendobj\n"
        "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n";
    return pagelight::test::BuildPDF(t);
}

TEST(FontText, PlainDisplayAndUnicodeText)
{
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(FontFile()));
    TPDFFontCollection fonts;
    fonts.Rasterize = false;
    TPDFFontCollectionData* mapped = fonts.LoadFont(doc.GetObjectByNumber(5), 5);
    TPDFFontCollectionData* named = fonts.LoadFont(doc.GetObjectByNumber(6), 6);
    ASSERT_NE(mapped, nullptr);
    ASSERT_NE(named, nullptr);

    // Without a map the names give every text; display text is the plain text.
    EXPECT_EQ(named->PlainText[65], "\xC1");
    EXPECT_EQ(named->UnicodeText[65], u"\u00C1");
    EXPECT_EQ(named->PlainText[67], "C");
    EXPECT_EQ(named->DisplayText, named->PlainText);

    // The map wins where it has an entry, in Unicode and in Windows-1252 (the euro is 0x80;
    // a character outside the code page is "?").
    EXPECT_EQ(mapped->UnicodeText[65], u"\u20AC");
    EXPECT_EQ(mapped->PlainText[65], "\x80");
    EXPECT_EQ(mapped->UnicodeText[66], u"\u4E2D");
    EXPECT_EQ(mapped->PlainText[66], "?");
    EXPECT_EQ(mapped->PlainText[67], "C");
    EXPECT_EQ(mapped->DisplayText, mapped->PlainText);
}

TEST(FontText, Windows1252Text)
{
    EXPECT_EQ(Windows1252Text(u"A\u00E9\u2122\u0152"), "A\xE9\x99\x8C");
    EXPECT_EQ(Windows1252Text(u"\u0081\u3042"), "??");
}

} // namespace
