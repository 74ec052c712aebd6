/*
 * Tests that TPDFDocument opens PDF text built in memory, either MinimalPDF or templates with
 * {xref}, {size}, {startxref} and {len} slots handed to BuildPDF. Each test opens a fresh document
 * with OpenFromString, then checks objects by number, the trailer, the recorded section offsets or
 * the page tree. The damage cases edit a good file and state whether opening should still succeed,
 * so their booleans record which faults the loader must recover from. The page tree tests call
 * MakeCurrentPage before the box and rotation queries. The last group builds documents from
 * nothing and checks the catalog, info dictionary and text encoding.
 */
#include "PDFTemplate.h"
#include "vintrel/reader/Filters.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"

#include <gtest/gtest.h>

using namespace vintrel;
using pagelight::test::BuildPDF;
using pagelight::test::Edit;
using pagelight::test::MinimalPDF;

namespace {

// Objects 1, 2, 3 and 5, with number 4 left out so the table has a gap; object 3's /V (old) is
// what the incremental update replaces, and object 5's plain string is the value read back after
// the table is altered.
const char* const ThreeObjects = "%PDF-1.5\n"
                                 "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                                 "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
                                 "3 0 obj\n<< /Type /Page /Parent 2 0 R /V (old) >>\nendobj\n"
                                 "5 0 obj\n(five)\nendobj\n"
                                 "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\n"
                                 "startxref\n{startxref}\n%%EOF\n";

std::string Value(TPDFDocument& doc, int number)
{
    TPDFObject* object = doc.GetObjectByNumber(number);
    return object == nullptr ? "<none>" : object->SaveToString();
}

TEST(Loader, OpensMinimalFileLazily)
{
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(MinimalPDF()));
    EXPECT_EQ(doc.Version, "1.4");
    EXPECT_EQ(doc.PageTree->GetPageTotal(), 1);
    // ASSERT_NE stops the test before GetDecodedData if object 4 is not a stream.
    TPDFStream* content = doc.GetObjectByNumber(4)->AsStream();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->GetDecodedData(), "0 0 m 10 10 l S");
    EXPECT_TRUE(doc.GetObjectByNumber(4)->IsIndirect);
}

// One damaged input: Name labels the failure, Make builds the bytes when the case runs, and Opens
// is the result OpenFromString must return.
struct TDamageCase
{
    const char* Name;
    std::function<std::string()> Make;
    bool Opens;
};

class LoaderDamage : public ::testing::TestWithParam<TDamageCase>
{
};

// Each case gets a fresh document and only the boolean is checked, so a case passes whether the
// loader repairs or rejects, as long as the result matches Opens.
TEST_P(LoaderDamage, OpensOrFailsCleanly)
{
    TPDFDocument doc;
    EXPECT_EQ(doc.OpenFromString(GetParam().Make()), GetParam().Opens) << GetParam().Name;
}

// The last two cases rewrite the "0 5" subsection header: one claims 999999999 entries, the other
// starts at 2147483640, where 2147483640 plus 5 entries reaches 2147483645, just under the largest
// 32-bit signed value.
INSTANTIATE_TEST_SUITE_P(
    Files, LoaderDamage,
    ::testing::Values(
        TDamageCase{"garbage before header", [] { return "JUNK\r\n" + MinimalPDF(); }, true},
        TDamageCase{"truncated eof marker",
                    [] {
                        std::string f = MinimalPDF();
                        // Drops the final three bytes of the file.
                        return f.substr(0, f.size() - 3);
                    },
                    true},
        TDamageCase{"startxref with comment",
                    [] {
                        std::string f = MinimalPDF();
                        // 10 is the length of "startxref\n", so at is the first digit of the
                        // offset and end the newline after it; the comment lands on the offset's
                        // own line.
                        const auto at = f.rfind("startxref\n") + 10;
                        const auto end = f.find('\n', at);
                        return f.substr(0, end) + " % x" + f.substr(end);
                    },
                    true},
        // Damage to the header or the sections: the objects themselves are read.
        TDamageCase{"no header", [] { return Edit(MinimalPDF(), "%PDF-1.4", "%XYZ-1.4"); }, true},
        TDamageCase{"two dots in version",
                    [] { return Edit(MinimalPDF(), "%PDF-1.4", "%PDF-1.4.1"); }, true},
        TDamageCase{"no eof", [] { return Edit(MinimalPDF(), "%%EOF", "%%XXX"); }, true},
        TDamageCase{"startxref 0",
                    [] {
                        std::string f = MinimalPDF();
                        const auto at = f.rfind("startxref\n") + 10;
                        // Keeps everything through "startxref\n" and replaces the offset and what
                        // follows with 0 and a fresh end marker.
                        return f.substr(0, at) + "0\n%%EOF\n";
                    },
                    true},
        TDamageCase{"no trailer dictionary",
                    [] { return Edit(MinimalPDF(), "<< /Size", "<</Size"); }, true},
        TDamageCase{"catalog without pages",
                    [] { return Edit(MinimalPDF(), "/Pages 2 0 R", "/Pagex 2 0 R"); }, true},
        TDamageCase{"catalog without pages and no page",
                    [] {
                        // The trailing space in "/Type /Page " keeps it from matching "/Type
                        // /Pages", so only the page object is renamed; with neither a tree nor a
                        // page left to find, opening must fail, unlike the case before.
                        return Edit(Edit(MinimalPDF(), "/Pages 2 0 R", "/Pagex 2 0 R"),
                                    "/Type /Page ", "/Type /Leaf ");
                    },
                    false},
        TDamageCase{"empty file", [] { return std::string(); }, false},
        TDamageCase{"only text", [] { return std::string("%PDF-1.4\nhello\n%%EOF\n"); }, false},
        TDamageCase{"prev cycle",
                    [] {
                        std::string f = MinimalPDF();
                        // The +1 skips the newline, giving the offset of the "xref" keyword
                        // itself; pointing /Prev back at the same section makes the chain a cycle
                        // that must end.
                        const auto xref = f.find("\nxref\n") + 1;
                        return Edit(f, "/Root 1 0 R", "/Root 1 0 R /Prev " + std::to_string(xref));
                    },
                    true},
        TDamageCase{"huge subsection count",
                    [] { return Edit(MinimalPDF(), "\n0 5\n", "\n0 999999999\n"); }, true},
        TDamageCase{"object number near the limit",
                    [] { return Edit(MinimalPDF(), "\n0 5\n", "\n2147483640 5\n"); }, true}));

// A normal entry is 20 bytes ending in " n \n"; the endings "\n" and "\r\n " make in-use entries
// 19 and 21 bytes, and " \n" reproduces the normal ending as a control.
TEST(Loader, TableEntriesOfNineteenAndTwentyOneBytes)
{
    for (const char* ending : {"\n", "\r\n ", " \n"}) {
        std::string f = BuildPDF(ThreeObjects);
        std::string fixed;
        std::size_t pos = 0;
        // Rewrite every entry's two-byte ending.
        for (std::size_t at = f.find(" n \n"); at != std::string::npos; at = f.find(" n \n", pos)) {
            fixed += f.substr(pos, at - pos) + " n" + ending;
            pos = at + 4;
        }
        fixed += f.substr(pos);
        TPDFDocument doc;
        ASSERT_TRUE(doc.OpenFromString(fixed)) << ending;
        // Object 5 comes after the gap at 4, so reading it checks that its offset was found across
        // entries of the changed length.
        EXPECT_EQ(Value(doc, 5), "(five)");
    }
}

// Appends an update holding a new object 3 and a section whose "5 1" subsection marks object 5
// free with generation 1, chained by /Prev to the base table; the newer object 3 must win, the
// older object 5 must still be found, and both sections must be recorded.
TEST(Loader, IncrementalUpdateNewestWinsAndFreeEntryDoesNotHide)
{
    std::string base = BuildPDF(ThreeObjects);
    const std::string prev = std::to_string(base.find("\nxref\n") + 1);
    std::string update = "3 0 obj\n<< /Type /Page /Parent 2 0 R /V (new) >>\nendobj\n";
    // The new object is appended right after the base, so its offset is the base size, and the new
    // table follows it.
    const std::size_t obj3 = base.size();
    const std::size_t xref = obj3 + update.size();
    char entry[21];
    // Ten-digit offset, five-digit generation, "n" and a two-byte ending make a 20-byte entry,
    // plus one byte for the terminator; an offset of 812 becomes "0000000812 00000 n \n".
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", obj3);
    update += "xref\n3 1\n" + std::string(entry) +
              "5 1\n0000000000 00001 f \ntrailer\n<< /Size 6 /Root 1 0 R /Prev " + prev +
              " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(base + update));
    EXPECT_NE(Value(doc, 3).find("(new)"), std::string::npos);
    EXPECT_EQ(Value(doc, 5), "(five)");
    EXPECT_EQ(doc.SectionOffsets.size(), 2u);
}

// The only subsection is renumbered to start at 1, shifting every entry by one; object 4 must
// still come back as a stream and the page must still be counted.
TEST(Loader, RenumbersTableCountedFromOne)
{
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(Edit(MinimalPDF(), "\n0 5\n", "\n1 5\n")));
    ASSERT_NE(doc.GetObjectByNumber(4)->AsStream(), nullptr);
    EXPECT_EQ(doc.PageTree->GetPageTotal(), 1);
}

// Objects 3 and 4 have no space before their bodies, 5 declares /Length 8 for ten bytes, 6 claims
// 99 and lacks "endstream", 7's /Length refers to itself and 8 has generation 3; 5 is expected to
// keep all ten bytes up to "endstream".
TEST(Loader, ObjectTextRules)
{
    const std::string templ =
        "%PDF-1.4\n"
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
        "3 0 obj(text)endobj\n"
        "4 0 obj<</A 1>>endobj\n"
        "5 0 obj\n<< /Length 8 >>\nstream\n0123456789\nendstream\nendobj\n"
        "6 0 obj\n<< /Length 99 >>\nstream\n0123\nendobj\n"
        "7 0 obj\n<< /Length 7 0 R >>\nstream\nabc\nendstream\nendobj\n"
        "8 3 obj\n(gen three)\nendobj\n"
        "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n";
    std::string f = BuildPDF(templ);
    // Object 8 has generation 3 in the file; its entry must say so.
    const std::size_t e8 = f.rfind(" 00000 n \n", f.find("trailer"));
    f.replace(e8, 10, " 00003 n \n");
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(f));
    EXPECT_EQ(Value(doc, 3), "null");
    EXPECT_EQ(doc.GetObjectByNumber(4)->AsDictionary()->GetInteger("A", 0), 1);
    ASSERT_NE(doc.GetObjectByNumber(5)->AsStream(), nullptr);
    EXPECT_EQ(doc.GetObjectByNumber(5)->AsStream()->RawData, "0123456789");
    // No "endstream" and a /Length past the object: the data ends at "endobj".
    ASSERT_NE(doc.GetObjectByNumber(6)->AsStream(), nullptr);
    EXPECT_EQ(doc.GetObjectByNumber(6)->AsStream()->RawData, "0123");
    // A /Length referring to its own object does not recurse; the stream is read as a dictionary.
    EXPECT_NE(doc.GetObjectByNumber(7), nullptr);
    // The reference names generation 0, yet it is expected to resolve to the generation-3 object.
    EXPECT_EQ(doc.Store.ParseObject("8 0 R")->AsIndRef()->Resolve()->SaveToString(), "(gen three)");
}

// The only table is a cross-reference stream; row values are written as raw bytes, so no predictor
// or filter is involved in reading it.
TEST(Loader, CrossReferenceStreamWithObjectStream)
{
    // Objects 2 and 3 live in object stream 4; the xref stream 5 has /W [1 2 1] and no /Index.
    const std::string body = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>";
    // The object stream header lists pairs of number and offset counted from /First: object 2 at
    // 0, and object 3 where its dictionary starts inside body.
    const std::string header = "2 0 3 " + std::to_string(body.find("<< /Type /Page ")) + " ";
    std::string templ = "%PDF-1.5\n"
                        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                        "4 0 obj\n<< /Type /ObjStm /N 2 /First " +
                        std::to_string(header.size()) +
                        " /Filter /FlateDecode /Length {len} >>\nstream\n" +
                        DeflateData(header + body) + "\nendstream\nendobj\n";
    std::string prefix = BuildPDF(templ);
    const std::size_t off1 = prefix.find("1 0 obj");
    const std::size_t off4 = prefix.find("4 0 obj");
    const std::size_t off5 = prefix.size();
    std::string rows;
    // Writes one row in the /W [1 2 1] layout: a type byte, the second field as two big-endian
    // bytes, and a third byte, so offsets must stay below 65536.
    auto row = [&](int type, std::size_t second, int third) {
        rows += static_cast<char>(type);
        rows += static_cast<char>((second >> 8) & 0xFF);
        rows += static_cast<char>(second & 0xFF);
        rows += static_cast<char>(third);
    };
    // Rows for objects 0 to 5: 0 free, 1 at its file offset, 2 and 3 as index 0 and 1 in stream 4,
    // then 4 and the xref stream 5 itself; with no /Index the rows start at 0 and /Size 6 covers
    // them.
    row(0, 0, 0);
    row(1, off1, 0);
    row(2, 4, 0);
    row(2, 4, 1);
    row(1, off4, 0);
    row(1, off5, 0);
    std::string xref = "5 0 obj\n<< /Type /XRef /Size 6 /W [1 2 1] /Root 1 0 R "
                       "/Length " +
                       std::to_string(rows.size()) + " >>\nstream\n" + rows +
                       "\nendstream\nendobj\n";
    std::string file = prefix + xref + "startxref\n" + std::to_string(off5) + "\n%%EOF\n";
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(file));
    EXPECT_EQ(doc.PageTree->GetPageTotal(), 1);
    TPDFDictionary* page = doc.PageTree->FindPageDictionary(1);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(doc.PageTree->MediaBoxWidth(), 10);
    // The xref stream's own keys do not survive into the trailer.
    EXPECT_EQ(doc.Trailer->IndexOfKey("W"), -1);
    EXPECT_EQ(doc.Trailer->IndexOfKey("Filter"), -1);
}

// The root holds /Rotate 90 and a 595 by 842 MediaBox; its two nodes hold objects 5 to 12 in page
// order. Object 5's MediaBox has reversed corners, 6 sets its own /Rotate and CropBox, 10 carries
// /N 6, and 12 names itself as /Parent.
TEST(PageTree, LookupInheritanceAndBoxes)
{
    const std::string templ =
        "%PDF-1.4\n"
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 8 /Rotate 90 /MediaBox [0 0 595 842] "
        ">>\nendobj\n"
        "3 0 obj\n<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R 7 0 R 8 0 R] /Count 4 "
        ">>\nendobj\n"
        "4 0 obj\n<< /Type /Pages /Parent 2 0 R /Kids [9 0 R 10 0 R 11 0 R 12 0 R] /Count 4 "
        ">>\nendobj\n"
        "5 0 obj\n<< /Type /Page /Parent 3 0 R /MediaBox [612 792 0 0] >>\nendobj\n"
        "6 0 obj\n<< /Type /Page /Parent 3 0 R /Rotate -90 /CropBox [10 10 100 100] >>\nendobj\n"
        "7 0 obj\n<< /Type /Page /Parent 3 0 R >>\nendobj\n"
        "8 0 obj\n<< /Type /Page /Parent 3 0 R >>\nendobj\n"
        "9 0 obj\n<< /Type /Page /Parent 4 0 R >>\nendobj\n"
        "10 0 obj\n<< /Type /Page /Parent 4 0 R /N 6 >>\nendobj\n"
        "11 0 obj\n<< /Type /Page /Parent 4 0 R >>\nendobj\n"
        "12 0 obj\n<< /Type /Page /Parent 12 0 R >>\nendobj\n"
        "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n";
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(BuildPDF(templ)));
    TPDFPageTree& tree = *doc.PageTree;
    EXPECT_EQ(tree.GetPageTotal(), 8);
    // Page order 5, 6, 7, 8, 9, 10 makes object 10 the sixth page, the one carrying /N 6.
    EXPECT_EQ(tree.FindPageDictionary(6)->GetInteger("N", 0), 6);
    EXPECT_EQ(tree.FindPageDictionary(0), nullptr);
    EXPECT_EQ(tree.FindPageDictionary(9), nullptr);

    tree.MakeCurrentPage(1);
    EXPECT_EQ(tree.MediaBoxWidth(), 612);
    EXPECT_EQ(tree.BoxMeasure("MediaBox", 0), 0);
    EXPECT_EQ(tree.BoxMeasure("MediaBox", 1), 792);
    // Page 1 has no /Rotate of its own; 90 comes from the root.
    EXPECT_EQ(tree.CurrentPageRotation(), 90);
    tree.MakeCurrentPage(2);
    EXPECT_EQ(tree.MediaBoxHeight(), 842);
    // Page 2 has no TrimBox; the expected 90 matches its CropBox [10 10 100 100], 100 minus 10,
    // not the inherited 595 by 842 box.
    EXPECT_EQ(tree.BoxMeasure("TrimBox", 2), 90);
    EXPECT_EQ(tree.CurrentPageRotation(), -90);
    tree.MakeCurrentPage(99);
    EXPECT_EQ(tree.CurrentPageNumber, 2);
    // A page whose /Parent is itself: inherited lookups end instead of looping.
    tree.MakeCurrentPage(8);
    EXPECT_EQ(tree.CurrentPageNumber, 8);
    // Page 8's /Parent leads back to itself, so the root's /Rotate 90 is never reached and
    // rotation stays 0.
    EXPECT_EQ(tree.CurrentPageRotation(), 0);
    EXPECT_EQ(tree.FindInherited(tree.CurrentPageDictionary, "Nothing"), nullptr);
    // No MediaBox reachable: the root's direct one, then written to the page.
    EXPECT_EQ(tree.MediaBoxWidth(), 595);
    EXPECT_NE(tree.CurrentPageDictionary->IndexOfKey("MediaBox"), -1);
}

TEST(PageTree, HugeCountIsCappedAndKidsCycleEnds)
{
    const std::string templ =
        "%PDF-1.4\n"
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2000000000 >>\nendobj\n"
        "3 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1999999999 >>\nendobj\n"
        "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n";
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(BuildPDF(templ)));
    EXPECT_LE(doc.PageTree->GetPageTotal(), 3);
    for (int n = 1; n <= doc.PageTree->GetPageTotal(); ++n)
        EXPECT_EQ(doc.PageTree->FindPageDictionary(n), nullptr);
}

} // namespace

namespace {

// A blank document is expected to hold one 612 by 792 page and a trailer /ID whose first string is
// 16 bytes; SetInfoText chooses single bytes or UTF-16BE with the FE FF mark, and PDFTextToUTF8
// reads both forms back.
TEST(Document, BlankDocumentAndInformationText)
{
    TPDFDocument doc;
    ASSERT_TRUE(doc.NewBlankDocument());
    EXPECT_EQ(doc.Version, "1.4");
    EXPECT_EQ(doc.TotalPages(), 1);
    doc.PageTree->MakeCurrentPage(1);
    EXPECT_EQ(doc.PageTree->MediaBoxWidth(), 612);
    EXPECT_EQ(doc.PageTree->MediaBoxHeight(), 792);
    EXPECT_EQ(doc.GetPagesRoot()->GetInteger("Count", 0), 1);
    ASSERT_NE(doc.Trailer->GetArray("ID"), nullptr);
    EXPECT_EQ(doc.Trailer->GetArray("ID")->Items(0)->AsString()->Value.size(), 16u);

    doc.SetInfoText("Title", "Caf\xC3\xA9"); // é has a PDFDocEncoding byte
    doc.SetInfoText("Subject", "\xD0\x96");  // Cyrillic Zhe does not
    EXPECT_EQ(doc.GetInfo()->GetValue("Title")->AsString()->Value, "Caf\xE9");
    EXPECT_EQ(doc.GetInfo()->GetValue("Subject")->AsString()->Value,
              std::string("\xFE\xFF\x04\x16"));
    EXPECT_EQ(PDFTextToUTF8(std::string("\xFE\xFF\x00\x41", 4)), "A");
    EXPECT_EQ(PDFTextToUTF8("\x80"), "\xE2\x80\xA2"); // bullet
}

// On an empty document GetCatalog and GetInfo create their dictionaries once and return the same
// pointer afterwards; /Size 3 is expected once both exist.
TEST(Document, CatalogAndInfoAreCreatedWhenMissing)
{
    TPDFDocument doc;
    TPDFDictionary* catalog = doc.GetCatalog();
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ(doc.GetCatalog(), catalog);
    EXPECT_NE(doc.Trailer->GetValue("Root", false)->AsIndRef(), nullptr);
    TPDFDictionary* info = doc.GetInfo();
    EXPECT_EQ(doc.GetInfo(), info);
    EXPECT_EQ(doc.Trailer->GetInteger("Size", 0), 3);
}

} // namespace
