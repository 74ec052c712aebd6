// Damaged files that the cross-reference sections cannot give: both readers rebuild the object
// table from the objects (issue 10) and agree on what opens and on the page count.
#include "PDFTemplate.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"
#include "vintrel/reader/SmartPDFInfo.h"
#include "vintrel/reader/SmartPDFReader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <vector>

using namespace vintrel;
using pagelight::test::BuildPDF;
using pagelight::test::Edit;

namespace {

// Three pages under one root; object 9 holds a marker text.
const char* const ThreePages = "%PDF-1.4\n"
                               "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                               "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>\n"
                               "endobj\n"
                               "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
                               "4 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
                               "5 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
                               "9 0 obj\n(nine)\nendobj\n"
                               "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\n"
                               "startxref\n{startxref}\n%%EOF\n";

// The intact three-page file. BuildPDF fills in its cross-reference table and offsets, and every
// damaged case starts from it.
std::string Sound()
{
    return BuildPDF(ThreePages);
}

// Replaces everything after the last "startxref\n" (10 characters) with the given value and a new
// %%EOF. For example, "30" gives a file ending in "startxref\n30\n%%EOF\n".
std::string WithStartXRef(const std::string& file, const std::string& value)
{
    const auto at = file.rfind("startxref\n") + 10;
    return file.substr(0, at) + value + "\n%%EOF\n";
}

struct TReading
{
    bool Opens = false;
    bool Rebuilt = false;
    int Pages = 0;
    std::string Nine;
};

// Reads the file with the whole-document reader. When opening fails, the other fields keep their
// defaults.
TReading Full(const std::string& file)
{
    TReading r;
    TPDFDocument document;
    r.Opens = document.OpenFromString(file);
    if (!r.Opens)
        return r;
    r.Rebuilt = document.Reconstructed;
    r.Pages = document.TotalPages();
    TPDFObject* nine = document.GetObjectByNumber(9);
    r.Nine = nine != nullptr ? nine->SaveToString() : "<none>";
    return r;
}

// Reads the file with the on-demand reader over a memory source. It counts as opening only in the
// readable state, and it takes the page total from TSmartPDFInfo.
TReading Smart(const std::string& file)
{
    TReading r;
    TSmartPDFMemorySource source(file);
    TSmartPDFReader reader(source);
    r.Opens = reader.State == TSmartPDFReader::StateReadable;
    if (!r.Opens)
        return r;
    r.Rebuilt = reader.Reconstructed;
    TSmartPDFInfo info(reader);
    r.Pages = info.PageTotal;
    TPDFObject* nine = reader.ReadObject(9);
    r.Nine = nine != nullptr ? nine->SaveToString() : "<none>";
    return r;
}

// Make builds the file only when the case runs. Rebuilt is checked against the full reader alone,
// while Opens, Pages and object 9 are checked against both readers.
struct TRepairCase
{
    const char* Name;
    std::function<std::string()> Make;
    bool Opens;
    bool Rebuilt;
    int Pages;
};

class DamagedFiles : public ::testing::TestWithParam<TRepairCase>
{
};

TEST_P(DamagedFiles, BothReadersAgree)
{
    const std::string file = GetParam().Make();
    const TReading full = Full(file);
    // The on-demand reader does not compare the numbers written before "obj", so offsets a
    // few bytes late may still read there without a rebuild.
    EXPECT_EQ(full.Rebuilt, GetParam().Rebuilt);
    // Both readers must match the expected Opens. Pages and object 9 are compared only when the
    // case expects a readable file and the reader actually opened it.
    for (const TReading& r : {full, Smart(file)}) {
        EXPECT_EQ(r.Opens, GetParam().Opens);
        if (!r.Opens || !GetParam().Opens)
            continue;
        EXPECT_EQ(r.Pages, GetParam().Pages);
        EXPECT_EQ(r.Nine, "(nine)");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFiles,
    ::testing::Values(
        TRepairCase{"sound file reads its sections", Sound, true, false, 3},
        TRepairCase{"startxref into object data", [] { return WithStartXRef(Sound(), "30"); }, true,
                    true, 3},
        TRepairCase{"startxref missing", [] { return Edit(Sound(), "startxref", "startxreg"); },
                    true, true, 3},
        TRepairCase{"prev to nothing",
                    [] { return Edit(Sound(), "/Root 1 0 R", "/Root 1 0 R /Prev 77"); }, true, true,
                    3},
        TRepairCase{"table that does not parse",
                    [] { return Edit(Sound(), "xref\n0 ", "xref\nzz "); }, true, true, 3},
        TRepairCase{"offsets pointing into data",
                    [] {
                        // Every in-use offset is three bytes late.
                        std::string f = Sound();
                        // Each in-use entry ends in " 00000 n", and the 10 digits in front of that
                        // are its offset. The offset gets 3 added and is padded back to 10 digits.
                        // Object 1 follows the 9-byte "%PDF-1.4\n", so its entry goes from
                        // 0000000009 to 0000000012.
                        for (std::size_t at = f.find(" 00000 n"); at != std::string::npos;
                             at = f.find(" 00000 n", at + 1)) {
                            const long value = std::stol(f.substr(at - 10, 10)) + 3;
                            const std::string digits = std::to_string(value);
                            f.replace(at - 10, 10, std::string(10 - digits.size(), '0') + digits);
                        }
                        return f;
                    },
                    true, true, 3},
        TRepairCase{"no /Root", [] { return Edit(Sound(), "/Root 1 0 R", ""); }, true, true, 3},
        TRepairCase{"/Root names a page",
                    [] { return Edit(Sound(), "/Root 1 0 R", "/Root 3 0 R"); }, true, true, 3},
        TRepairCase{
            "page tree that cannot be walked: pages in file order",
            [] { return Edit(Sound(), "/Kids [3 0 R 4 0 R 5 0 R]", "/Kids [7 0 R 7 0 R 7 0 R]"); },
            true, true, 3},
        TRepairCase{"no header", [] { return Edit(Sound(), "%PDF-1.4", "%XYZ-1.4"); }, true, true,
                    3},
        TRepairCase{"root without /Count counts its leaves",
                    [] { return Edit(Sound(), "/Count 3", "/Xount 3"); }, true, false, 3},
        TRepairCase{"/Count below the leaves counts the leaves",
                    [] { return Edit(Sound(), "/Count 3", "/Count 1"); }, true, false, 3},
        TRepairCase{"/Count above the leaves counts the leaves",
                    [] { return Edit(Sound(), "/Count 3", "/Count 5"); }, true, false, 3},
        TRepairCase{"prev 0 is no prev",
                    [] { return Edit(Sound(), "/Root 1 0 R", "/Root 1 0 R /Prev 0"); }, true, false,
                    3},
        TRepairCase{"entries of 21 bytes",
                    [] {
                        // Each 20-byte entry ending " n \n" or " f \n" gets " n\r\n " or " f\r\n "
                        // instead. That makes it 21 bytes, with the spare space at the start of
                        // the next line. The search resumes after the replacement so that it
                        // cannot match its own output.
                        std::string f = Sound();
                        for (std::string_view kind : {" n \n", " f \n"}) {
                            const std::string to = std::string(kind.substr(0, 2)) + "\r\n ";
                            for (auto at = f.find(kind); at != std::string::npos;
                                 at = f.find(kind, at + to.size()))
                                f.replace(at, kind.size(), to);
                        }
                        // The widened entries move the table, so startxref is reset to the offset
                        // of "xref" itself, one past the newline before it. The reader must then
                        // read the section without a rebuild.
                        return WithStartXRef(f, std::to_string(f.find("\nxref\n") + 1));
                    },
                    true, false, 3},
        TRepairCase{"nothing but text", [] { return std::string("%PDF-1.4\n%%EOF\n"); }, false,
                    false, 0},
        TRepairCase{"objects but no page anywhere",
                    [] {
                        // With startxref broken, every "/Type /Page " becomes "/Type /Leaf ". The
                        // trailing space leaves "/Type /Pages" alone, and each search starts from
                        // the front because a replaced match no longer matches.
                        std::string f = Edit(Sound(), "startxref", "startxreg");
                        for (auto at = f.find("/Type /Page "); at != std::string::npos;
                             at = f.find("/Type /Page "))
                            f.replace(at, 12, "/Type /Leaf ");
                        return f;
                    },
                    false, false, 0}),
    [](const auto& test) {
        // Turns each case name into a test name by replacing every character that is not a letter
        // or digit with an underscore.
        std::string name = test.param.Name;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(Reconstruction, LastDefinitionAndObjectStreamsWin)
{
    // An appended update redefines object 9 inside an object stream and object 4 directly; the
    // sections are gone (no startxref), so only the scan can tell.
    const std::string members = "9 0 4 10 (new nine)<< /Type /Page /Parent 2 0 R /N 1 >>";
    // Without startxref, the only way to find the later definitions at the end of the file is to
    // scan the objects.
    std::string f = Edit(Sound(), "startxref", "startxreg");
    // The header "9 0 4 10 " is 9 characters, hence /First 9. Member 9 starts at offset 0 and
    // member 4 at offset 10, just past the 10-character "(new nine)".
    f += "20 0 obj\n<< /Type /ObjStm /N 2 /First 9 /Length " + std::to_string(members.size()) +
         " >>\nstream\n" + members + "\nendstream\nendobj\n";
    for (const TReading& r : {Full(f), Smart(f)}) {
        EXPECT_TRUE(r.Opens);
        EXPECT_TRUE(r.Rebuilt);
        EXPECT_EQ(r.Nine, "(new nine)");
        EXPECT_EQ(r.Pages, 3);
    }
    TPDFDocument document;
    ASSERT_TRUE(document.OpenFromString(f));
    // Object 4 must come from the object stream, which is the copy carrying /N 1.
    TPDFDictionary* four = document.GetObjectByNumber(4)->AsDictionary();
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->GetInteger("N", 0), 1);
}

TEST(Reconstruction, CatalogInsideAnObjectStream)
{
    const std::string members = "1 0 << /Type /Catalog /Pages 2 0 R >>";
    // /Root is removed, the old catalog is renamed to another type, and its number changes to 11.
    // After that, only the object stream defines object 1 as a catalog.
    std::string f = Edit(Edit(Sound(), "/Root 1 0 R", ""), "/Type /Catalog", "/Type /Other");
    f = Edit(f, "1 0 obj", "11 0 obj");
    // /First 4 is the length of the "1 0 " header in front of the member.
    f += "20 0 obj\n<< /Type /ObjStm /N 1 /First 4 /Length " + std::to_string(members.size()) +
         " >>\nstream\n" + members + "\nendstream\nendobj\n";
    for (const TReading& r : {Full(f), Smart(f)}) {
        EXPECT_TRUE(r.Opens);
        EXPECT_EQ(r.Pages, 3);
    }
}

TEST(Reconstruction, StreamLengths)
{
    // A /Length past every "endstream" and a missing /Length both end at "endstream"; a
    // dictionary whose text runs into the next object's stream stays a dictionary.
    for (const char* length : {"/Length 999", "", "/Length 8 0 R"}) {
        SCOPED_TRACE(length);
        const std::string f = BuildPDF(std::string("%PDF-1.4\n"
                                                   "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\n"
                                                   "endobj\n"
                                                   "2 0 obj\n<< /Type /Pages /Kids [3 0 R] "
                                                   "/Count 1 >>\nendobj\n"
                                                   "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\n"
                                                   "endobj\n"
                                                   "4 0 obj\n<< ") +
                                       length +
                                       " >>\nstream\nabc def\nendstream\nendobj\n"
                                       "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\n"
                                       "startxref\n{startxref}\n%%EOF\n");
        TPDFDocument document;
        ASSERT_TRUE(document.OpenFromString(f));
        TPDFObject* four = document.GetObjectByNumber(4);
        ASSERT_NE(four->AsStream(), nullptr);
        EXPECT_EQ(four->AsStream()->RawData, "abc def");
    }
    TPDFStructure store;
    TPDFDictionary* dictionary = nullptr;
    std::size_t start = 0;
    std::size_t length = 0;
    // The dictionary text runs on into object 5's stream. The call returns false but still hands
    // back the parsed dictionary.
    EXPECT_FALSE(FindStreamData(store, "<< /Type /Page >>\n5 0 obj\n<< >>\nstream\nx\nendstream",
                                dictionary, start, length, nullptr));
    EXPECT_NE(dictionary, nullptr);
}

// Page trees of hand-made shapes: the pages are what a walk of the tree finds, each once, in
// order, for both readers; the walk by /Count entries is kept only for trees it numbers right.
TEST(Reconstruction, PagesAreWhatTheTreeHolds)
{
    // Objects 1 (catalog) and 2 (root) come first; pages carry /Mark.
    auto file = [](const std::string& objects) {
        // Builds a file from the catalog plus the given objects; /Root always names object 1.
        return BuildPDF("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n" +
                        objects +
                        "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\n"
                        "startxref\n{startxref}\n%%EOF\n");
    };
    // A page whose /Mark lets the test tell which page a lookup found.
    auto page = [](int number, int parent, int mark) {
        return std::to_string(number) + " 0 obj\n<< /Type /Page /Parent " +
               std::to_string(parent) + " 0 R /Mark " + std::to_string(mark) + " >>\nendobj\n";
    };
    auto node = [](int number, const std::string& kids, int count) {
        return std::to_string(number) + " 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count " +
               std::to_string(count) + " >>\nendobj\n";
    };
    // A chain of 20,000 nodes down to one page: far past the depth a walk by counts goes.
    std::string deep;
    // Nodes 2 to 20001 each hold the next one as their only kid, with /Count 1. The single page,
    // 20002, hangs under node 20001.
    constexpr int Depth = 20000;
    for (int k = 0; k < Depth; ++k)
        deep += node(2 + k, std::to_string(3 + k) + " 0 R", 1);
    deep += page(2 + Depth, 1 + Depth, 1);

    // Marks lists the /Mark values expected in page order. Sound is the expected value of
    // PageTreeSound.
    struct TCase
    {
        const char* Name;
        std::string File;
        std::vector<int> Marks;
        bool Sound;
    };
    const std::vector<TCase> cases = {
        {"sound, two levels",
         file(node(2, "3 0 R 4 0 R", 3) + node(3, "5 0 R 6 0 R", 2) + node(4, "7 0 R", 1) +
              page(5, 3, 1) + page(6, 3, 2) + page(7, 4, 3)),
         {1, 2, 3},
         true},
        {"root /Count too high",
         file(node(2, "3 0 R 4 0 R", 5) + page(3, 2, 1) + page(4, 2, 2)),
         {1, 2},
         false},
        {"inner counts wrong, root count right",
         file(node(2, "3 0 R 4 0 R", 3) + node(3, "5 0 R 6 0 R", 1) + node(4, "7 0 R", 2) +
              page(5, 3, 1) + page(6, 3, 2) + page(7, 4, 3)),
         {1, 2, 3},
         false},
        {"missing kid",
         file(node(2, "3 0 R 9 0 R 4 0 R", 3) + page(3, 2, 1) + page(4, 2, 2)),
         {1, 2},
         false},
        {"page listed twice", file(node(2, "3 0 R 3 0 R", 2) + page(3, 2, 1)), {1}, false},
        {"cycle through the root",
         file(node(2, "3 0 R 4 0 R", 3) + page(3, 2, 1) + node(4, "2 0 R 5 0 R", 2) +
              page(5, 4, 2)),
         {1, 2},
         false},
        {"cycle below the root",
         file(node(2, "3 0 R", 2) + node(3, "4 0 R 3 0 R", 2) + page(4, 3, 1)),
         {1},
         false},
        {"20,000 levels", file(deep), {1}, false},
    };
    // None of these files needs a rebuild: the table is intact and only the tree's shape varies.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFDocument document;
        ASSERT_TRUE(document.OpenFromString(c.File));
        EXPECT_FALSE(document.Reconstructed);
        EXPECT_EQ(document.PageTreeSound, c.Sound);
        std::vector<int> marks;
        // A page that cannot be found adds a 0, so a miss shows up as a wrong mark.
        for (int k = 1; k <= document.TotalPages(); ++k) {
            TPDFDictionary* found = document.PageTree->FindPageDictionary(k);
            marks.push_back(found != nullptr ? found->GetInteger("Mark", 0) : 0);
        }
        EXPECT_EQ(marks, c.Marks);
        // The on-demand reader must count the same number of pages.
        EXPECT_EQ(Smart(c.File).Pages, static_cast<int>(c.Marks.size()));
    }
}

// A tree taken for sound (an earlier open found it so) whose page cannot be found: importing
// that page fails and names it, and the target is left as it was.
TEST(Reconstruction, ImportOfAPageThatCannotBeFoundFails)
{
    // The third kid now names object 8, which the file does not define.
    const std::string f = Edit(Sound(), "/Kids [3 0 R 4 0 R 5 0 R]", "/Kids [3 0 R 4 0 R 8 0 R]");
    TPDFDocument source;
    // Set before opening so that the tree is taken as sound without being walked. The total of 3
    // then comes from the tree's /Count.
    source.PageTreeKnownSound = true;
    ASSERT_TRUE(source.OpenFromString(f));
    ASSERT_EQ(source.TotalPages(), 3);
    TPDFDocument target;
    ASSERT_TRUE(target.NewBlankDocument());
    int unreadable = -1;
    // Pages 1 and 2 can be found, so the import succeeds and reports 0 as the unreadable page.
    EXPECT_TRUE(target.ImportPages(source, "1-2", &unreadable));
    EXPECT_EQ(unreadable, 0);
    TPDFDocument other;
    ASSERT_TRUE(other.NewBlankDocument());
    // Page 3 cannot be found, so the import fails and names page 3. The target keeps only the one
    // page it was created with.
    EXPECT_FALSE(other.ImportPages(source, "2-3", &unreadable));
    EXPECT_EQ(unreadable, 3);
    EXPECT_EQ(other.TotalPages(), 1);
}

// One content stream, damaged one way at a time: where "endstream" is missing or misspelt, or
// /Length is absurd, both readers still find the data the writer meant (it ends at "endobj" or
// at the next object's header).
TEST(Reconstruction, StreamDataWithoutEndstream)
{
    const std::string data = "0 0 m 10 10 l S";
    // /Length 15 matches "0 0 m 10 10 l S", which is 15 characters. This object is the undamaged
    // version that each case replaces.
    const std::string good = "4 0 obj\n<< /Length 15 >>\nstream\n" + data + "\nendstream\nendobj\n";
    const std::string template_ = "%PDF-1.4\n"
                                  "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                                  "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
                                  "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>\n"
                                  "endobj\n" +
                                  good +
                                  "5 0 obj\n(five)\nendobj\n"
                                  "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\n"
                                  "startxref\n{startxref}\n%%EOF\n";
    struct TCase
    {
        const char* Name;
        std::string Object;
        std::string Expected;
    };
    const std::vector<TCase> cases = {
        {"sound", good, data},
        {"misspelt keyword, right length", Edit(good, "endstream", "endstrem"), data},
        {"misspelt keyword, no length", Edit(Edit(good, "endstream", "endsteam"), "/Length 15", ""),
         data},
        {"missing keyword, right length", Edit(good, "endstream\n", ""), data},
        {"missing keyword, no length", Edit(Edit(good, "endstream\n", ""), "/Length 15", ""), data},
        {"missing keyword and endobj", Edit(good, "endstream\nendobj\n", ""), data},
        {"length 1e18", Edit(good, "/Length 15", "/Length 1000000000000000000"), data},
        {"length 1e18, misspelt keyword",
         Edit(Edit(good, "/Length 15", "/Length 1000000000000000000"), "endstream", "endstreem"),
         data},
        {"length past the file's end, CR LF lines",
         Edit(Edit(Edit(good, "/Length 15", "/Length 99999"), "\nendstream\nendobj",
                   "\r\nendstram\r\nendobj"),
              "stream\n", "stream\r\n"),
         data},
        {"length past the data, no keyword",
         Edit(Edit(good, "/Length 15", "/Length 20"), "endstream\n", ""), data},
        {"negative length", Edit(good, "/Length 15", "/Length -3"), data},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Only object 4 differs between cases, and BuildPDF recomputes the table for each file.
        const std::string f = BuildPDF(Edit(template_, good, c.Object));
        TPDFDocument document;
        ASSERT_TRUE(document.OpenFromString(f));
        TPDFObject* four = document.GetObjectByNumber(4);
        ASSERT_NE(four, nullptr);
        ASSERT_NE(four->AsStream(), nullptr);
        EXPECT_EQ(four->AsStream()->RawData, c.Expected);
        // Object 5 still reads, so the damaged stream did not swallow the object after it.
        EXPECT_EQ(document.GetObjectByNumber(5)->SaveToString(), "(five)");

        // The on-demand reader must find the same bytes for object 4.
        TSmartPDFMemorySource source(f);
        TSmartPDFReader reader(source);
        ASSERT_EQ(reader.State, TSmartPDFReader::StateReadable);
        TPDFObject* smart = reader.ReadObject(4);
        ASSERT_NE(smart, nullptr);
        ASSERT_NE(smart->AsStream(), nullptr);
        EXPECT_EQ(smart->AsStream()->RawData, c.Expected);
    }
}

// A page's text that holds the words "startxref", "xref" and "trailer" in a file whose sections
// are unusable: the rebuilt stream still runs to its "endstream" (it was cut at the word and
// the page drew nothing).
TEST(Reconstruction, SectionWordsInsideStreamData)
{
    const std::string text = "BT /F1 9 Tf (no startxref, no trailer, xref) Tj ET";
    // The file has junk before the header, a startxref with no number, and no cross-reference
    // section. /Length 12 is shorter than the text, and the text itself contains the section
    // words.
    const std::string f = "junk before the header\n%PDF-1.4\n"
                          "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                          "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
                          "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>\nendobj\n"
                          "4 0 obj\n<< /Length 12 >>\nstream\n" +
                          text + "\nendstream\nendobj\ntrailer\n<< /Root 1 0 R >>\nstartxref\n";
    TPDFDocument document;
    ASSERT_TRUE(document.OpenFromString(f));
    EXPECT_TRUE(document.Reconstructed);
    TPDFObject* four = document.GetObjectByNumber(4);
    ASSERT_NE(four, nullptr);
    ASSERT_NE(four->AsStream(), nullptr);
    // The data is the whole text up to "endstream", not the first 12 bytes and not a prefix cut at
    // a section word.
    EXPECT_EQ(four->AsStream()->RawData, text);
    const TReading smart = Smart(f);
    EXPECT_TRUE(smart.Opens);
    EXPECT_EQ(smart.Pages, 1);
}

TEST(Reconstruction, WideCrossReferenceStreamFields)
{
    // Offsets in 8-byte fields; an offset beyond the file is a damaged entry that records
    // nothing, so the object is none rather than garbage.
    std::string f = "%PDF-1.5\n";
    // The bodies of objects 1 to 4 are written in order; the cross-reference stream becomes object
    // 5.
    const std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                             "<< /Type /Page /Parent 2 0 R >>", "(four)"};
    // Entry 0 is the free head of the table, so its offset stays 0.
    std::vector<std::uint64_t> offsets = {0};
    for (std::size_t n = 0; n < bodies.size(); ++n) {
        offsets.push_back(f.size());
        f += std::to_string(n + 1) + " 0 obj\n" + bodies[n] + "\nendobj\n";
    }
    // Object 4's recorded offset is replaced by 2 to the power 56, far past the end of the file.
    offsets.back() = 0x0100000000000000ULL;
    std::string rows;
    // Each row is a one-byte type (0 for entry 0, 1 for the others) and then the offset as 8
    // bytes, most significant first. This matches /W [1 8 0], which has no generation field.
    for (std::size_t n = 0; n < offsets.size(); ++n) {
        rows += static_cast<char>(n == 0 ? 0 : 1);
        for (int b = 7; b >= 0; --b)
            rows += static_cast<char>((offsets[n] >> (8 * b)) & 0xFF);
    }
    // startxref must point at the cross-reference stream object itself.
    const std::size_t xref = f.size();
    // /Size 5 covers entries 0 to 4, which is exactly the five rows written, so object 5 gets no
    // entry of its own.
    f += "5 0 obj\n<< /Type /XRef /Size 5 /W [1 8 0] /Root 1 0 R /Length " +
         std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
    TPDFDocument document;
    ASSERT_TRUE(document.OpenFromString(f));
    EXPECT_FALSE(document.Reconstructed);
    EXPECT_EQ(document.TotalPages(), 1);
    // The out-of-range entry records nothing, so object 4 is missing instead of being read from
    // some other position. The other entries still open the file without a rebuild.
    EXPECT_EQ(document.GetObjectByNumber(4), nullptr);
    TSmartPDFMemorySource source(f);
    TSmartPDFReader reader(source);
    ASSERT_EQ(reader.State, TSmartPDFReader::StateReadable);
    EXPECT_EQ(reader.ReadObject(4), nullptr);
    EXPECT_NE(reader.ReadObject(3), nullptr);
}

} // namespace
