/*
 * Tests page-range parsing, copying pages from one `TPDFDocument` into another, and writing
 * documents back out. The import tests build a source with `FourPageSource` or the fixture
 * `FlatPages`, call `ImportPages` on a fresh blank target and inspect the copied dictionaries.
 * Inherited values, links, shared images, long reference chains, number rounding, form fields and
 * optional content are all checked. The writer tests pass output through `Reopened`, which
 * serialises with `WriteToString` and parses the bytes into a second document. They then check the
 * byte layout of the table, object numbering limits, encryption kept on write, file replacement on
 * disk with long names, byte-for-byte agreement between file and string output, and the time-zone
 * suffix of PDF dates.
 */
#include "../facade/FacadeFixtures.h"
#include "EditingFixtures.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageRange.h"
#include "vintrel/reader/PageTree.h"
#include "vintrel/reader/SmartPDFReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

using namespace vintrel;
using pagelight::test::BuildPDF;
using pagelight::test::FlatPages;
using pagelight::test::MinimalPDF;
using pagelight::test::PageText;

namespace {

// Writes `doc`, requires non-empty output that `again` can open, and returns the bytes so callers
// can inspect the layout too.
std::string Reopened(TPDFDocument& doc, TPDFDocument& again)
{
    const std::string bytes = doc.WriteToString();
    EXPECT_FALSE(bytes.empty());
    EXPECT_TRUE(again.OpenFromString(bytes));
    return bytes;
}

TEST(PageRange, Grammar)
{
    struct TCase
    {
        const char* Text;
        int Count;
        std::vector<int> Pages;
    };
    // Results are sorted, duplicate-free pages in 1..`Count`. A reversed span such as "7-5" still
    // yields 5 to 7, numbers outside the range are dropped, and a malformed item yields nothing.
    const TCase cases[] = {
        {"1,3,5-7", 10, {1, 3, 5, 6, 7}},
        {",2,4", 10, {2, 4}},
        {"7-5", 10, {5, 6, 7}},
        {"0,99", 10, {}},
        {"[1,3,5-7]", 6, {1, 3, 5, 6}},
        {"abc", 6, {}},
        {"3,3,1-2,2", 6, {1, 2, 3}},
        {"1-3-5", 6, {}},            // "3-5" is not a decimal integer
        {"-4,5-", 6, {}},            // an empty number
        {"2-4294967297", 6, {}},     // does not fit 32 bits
        {"5-2147483647", 6, {5, 6}}, // clipped before expanding: no two-billion-step walk
        {"2147483647", 6, {}},
        {"1 - 2, 0 0 4", 6, {1, 2, 4}},
        {"1-6", 0, {}},
    };
    // Streaming the text into the assertion names the failing case.
    for (const TCase& c : cases)
        EXPECT_EQ(ReadPageRange(c.Text, c.Count), c.Pages) << c.Text;
}

// Four pages; page 2 links to pages 4 and 1, pages 2 and 4 share image 20, the tree gives
// /MediaBox and /Rotate to every page, and numbers need rounding.
std::string FourPageSource()
{
    std::string body;
    for (int p = 1; p <= 4; ++p) {
        // Page `p` is object 1 + 2p (3, 5, 7, 9) and its content is the next object (4, 6, 8, 10).
        // So on page 2, `9 0 R` is page 4 and `3 0 R` is page 1.
        const int page = 1 + 2 * p;
        std::string extra;
        if (p == 2)
            extra = " /Annots [ << /Subtype /Link /Rect [0 0 0.123456 1] /Dest [9 0 R /Fit] >> "
                    "<< /Subtype /Link /Rect [0 0 1 1] /Dest [3 0 R /Fit] >> ]";
        if (p == 2 || p == 4)
            extra += " /Resources << /XObject << /Im 20 0 R >> >>";
        body += std::to_string(page) + " 0 obj\n<< /Type /Page /Parent 2 0 R /Contents " +
                std::to_string(page + 1) + " 0 R" + extra + " >>\nendobj\n";
        // `{len}` is left for `BuildPDF`; the content "% page p" is what `PageText` reads back to
        // tell pages apart.
        body += std::to_string(page + 1) + " 0 obj\n<< /Length {len} >>\nstream\n% page " +
                std::to_string(p) + "\nendstream\nendobj\n";
    }
    return BuildPDF("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                    "2 0 obj\n<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R 9 0 R] /Count 4 "
                    "/MediaBox [0 0 300 400] /Rotate 90 >>\nendobj\n" +
                    body +
                    "20 0 obj\n<< /Type /XObject /Subtype /Image /Width 1 /Height 1 "
                    "/ColorSpace /DeviceGray /BitsPerComponent 8 /Length {len} >>\nstream\n"
                    "\x80\nendstream\nendobj\n"
                    "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n"
                    "%%EOF\n");
}

TEST(PageImport, CopiesSelectedPagesWithWhatTheyUse)
{
    TPDFDocument source;
    ASSERT_TRUE(source.OpenFromString(FourPageSource()));
    TPDFDocument target;
    target.NewBlankDocument();
    // A range that selects no page makes the import fail.
    EXPECT_FALSE(target.ImportPages(source, "abc"));
    // Pages come over in ascending order whatever order the range names them, so new page 1 is old
    // page 2.
    ASSERT_TRUE(target.ImportPages(source, "4,2"));
    TPDFPageTree& pages = *target.PageTree;
    ASSERT_EQ(pages.GetPageTotal(), 2);
    EXPECT_EQ(PageText(target, 1), "% page 2");
    EXPECT_EQ(PageText(target, 2), "% page 4");
    TPDFDictionary* first = pages.FindPageDictionary(1);
    TPDFDictionary* second = pages.FindPageDictionary(2);
    // Inherited values are the page's own now.
    EXPECT_EQ(first->GetValue("MediaBox")->SaveToString(), "[ 0 0 300 400 ]");
    // `/CropBox` is given the `/MediaBox` value because the source sets no crop box.
    EXPECT_EQ(first->GetValue("CropBox")->SaveToString(), "[ 0 0 300 400 ]");
    EXPECT_EQ(first->GetInteger("Rotate", 0), 90);
    // Both pages hang under the same parent in the target.
    EXPECT_EQ(first->GetValue("Parent", false)->SaveToString(),
              second->GetValue("Parent", false)->SaveToString());
    // The link to old page 4 finds the new page 2; the one to old page 1 becomes 1 0 R.
    TPDFArray* annots = first->GetArray("Annots");
    ASSERT_NE(annots, nullptr);
    const std::string toPage4 =
        annots->ItemResolved(0)->AsDictionary()->GetArray("Dest")->Items(0)->SaveToString();
    EXPECT_EQ(toPage4, std::to_string(second->ObjectNumber) + " 0 R");
    EXPECT_EQ(annots->ItemResolved(1)->AsDictionary()->GetArray("Dest")->Items(0)->SaveToString(),
              "1 0 R");
    // The rectangle value 0.123456 is stored as 0.1235, four significant digits.
    EXPECT_EQ(annots->ItemResolved(0)->AsDictionary()->GetArray("Rect")->NumberAt(2), 0.1235);
    // One image, shared.
    const std::string image1 = first->GetDictionary("Resources")
                                   ->GetDictionary("XObject")
                                   ->GetValue("Im", false)
                                   ->SaveToString();
    const std::string image2 = second->GetDictionary("Resources")
                                   ->GetDictionary("XObject")
                                   ->GetValue("Im", false)
                                   ->SaveToString();
    // Both pages name the same reference, so the shared image is copied once.
    EXPECT_EQ(image1, image2);
    TPDFStream* image =
        first->GetDictionary("Resources")->GetDictionary("XObject")->GetStream("Im");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->RawData, "\x80");

    TPDFDocument again;
    Reopened(target, again);
    EXPECT_EQ(again.PageTree->GetPageTotal(), 2);
    EXPECT_EQ(PageText(again, 2), "% page 4");
}

TEST(PageImport, ReferenceChainsLongerThanAnyCallStack)
{
    // Each object refers to the next: a copy by recursion would need 100000 nested frames.
    constexpr int Chain = 100000;
    std::string objects;
    // Each line is about 40 bytes, so one allocation covers the whole text.
    objects.reserve(Chain * 40);
    for (int n = 20; n < 20 + Chain; ++n)
        objects += std::to_string(n) + " 0 obj\n[" + std::to_string(n + 1) + " 0 R]\nendobj\n";
    TPDFDocument source;
    ASSERT_TRUE(source.OpenFromString(FlatPages(1, " /Chain 20 0 R", objects)));
    TPDFDocument target;
    target.NewBlankDocument();
    // Object 20 + Chain is referred to but never defined; the import must still finish.
    ASSERT_TRUE(target.ImportPages(source, "1"));
    // Depth first: the chain keeps ascending numbers, the missing last one a null object.
    TPDFDictionary* page = target.PageTree->FindPageDictionary(1);
    const std::int32_t head = page->GetValue("Chain", false)->AsIndRef()->RefObjectNumber;
    // Copies are numbered in visiting order, so each array points at the number right after its
    // own. The last, undefined target lands at `head + Chain` as a null object.
    EXPECT_EQ(target.GetObjectByNumber(head)->SaveToString(),
              "[ " + std::to_string(head + 1) + " 0 R ]");
    EXPECT_EQ(target.GetObjectByNumber(head + Chain)->SaveToString(), "null");
}

TEST(PageImport, NumbersKeepFourSignificantDigitsEndToEnd)
{
    // A Type 3 font whose glyph space is tiny and a form drawn through a tiny /Matrix.
    const std::string extra =
        "20 0 obj\n<< /Type /Font /Subtype /Type3 /FontMatrix [0.00048828 0 0 0.00048828 0 0] "
        "/FontBBox [0 0 1000 1000] /CharProcs << >> /Encoding << /Differences [] >> "
        "/FirstChar 0 /LastChar 0 /Widths [0.123456] >>\nendobj\n"
        "21 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] "
        "/Matrix [0.000012346 0 0 0.000012346 0 0] /Length {len} >>\nstream\n0 0 1 1 re f\n"
        "endstream\nendobj\n";
    TPDFDocument source;
    ASSERT_TRUE(source.OpenFromString(
        FlatPages(1, " /Resources << /Font << /T3 20 0 R >> /XObject << /Fm 21 0 R >> >>", extra)));
    TPDFDocument target;
    target.NewBlankDocument();
    ASSERT_TRUE(target.ImportPages(source, "1"));
    TPDFDocument again;
    Reopened(target, again);
    TPDFDictionary* resources = again.PageTree->FindPageDictionary(1)->GetDictionary("Resources");
    TPDFDictionary* font = resources->GetDictionary("Font")->GetDictionary("T3");
    ASSERT_NE(font, nullptr);
    // 0.00048828 survives as 0.0004883 and 0.000012346 as 0.00001235. Rounding to four places
    // after the point would turn both into 0 and break the font and the form.
    EXPECT_DOUBLE_EQ(font->GetArray("FontMatrix")->NumberAt(0), 0.0004883);
    EXPECT_DOUBLE_EQ(font->GetArray("Widths")->NumberAt(0), 0.1235);
    TPDFStream* form = resources->GetDictionary("XObject")->GetStream("Fm");
    ASSERT_NE(form, nullptr);
    EXPECT_DOUBLE_EQ(form->Dictionary->GetArray("Matrix")->NumberAt(3), 0.00001235);
}

TEST(PageImport, FormFieldsComeAlong)
{
    TPDFDocument source;
    ASSERT_TRUE(
        source.OpenFromString(FlatPages(1, "", "20 0 obj\n<< /FT /Tx /T (name) >>\nendobj\n",
                                        " /AcroForm << /Fields [20 0 R] >>")));
    TPDFDocument target;
    target.NewBlankDocument();
    ASSERT_TRUE(target.ImportPages(source, "1"));
    // The fields reach the target through its catalog's `/AcroForm`, not through the page.
    TPDFDictionary* form = target.Catalog()->GetDictionary("AcroForm");
    ASSERT_NE(form, nullptr);
    TPDFArray* fields = form->GetArray("Fields");
    ASSERT_NE(fields, nullptr);
    ASSERT_EQ(fields->Count(), 1);
    EXPECT_EQ(fields->ItemResolved(0)->AsDictionary()->GetValue("T")->SaveToString(), "(name)");
}

// Which layers show is the catalog's: the copy keeps it, pointing at the same layer objects as
// the page's resources.
TEST(PageImport, OptionalContentComesAlong)
{
    TPDFDocument source;
    ASSERT_TRUE(source.OpenFromString(
        FlatPages(1, " /Resources << /Properties << /L 20 0 R >> >>",
                  "20 0 obj\n<< /Type /OCG /Name (hidden) >>\nendobj\n",
                  " /OCProperties << /OCGs [20 0 R] /D << /OFF [20 0 R] >> >>")));
    TPDFDocument target;
    target.NewBlankDocument();
    ASSERT_TRUE(target.ImportPages(source, "1"));
    TPDFDictionary* layers = target.Catalog()->GetDictionary("OCProperties");
    ASSERT_NE(layers, nullptr);
    TPDFArray* off = layers->GetDictionary("D")->GetArray("OFF");
    ASSERT_NE(off, nullptr);
    TPDFDictionary* page = target.PageTree->FindPageDictionary(1);
    TPDFObject* used =
        page->GetDictionary("Resources")->GetDictionary("Properties")->GetValue("L", false);
    ASSERT_NE(used, nullptr);
    // The `/OFF` entry and the page's `/Properties` entry must print the same reference, or the
    // copied layer would lose its hidden state.
    EXPECT_EQ(off->Items(0)->SaveToString(), used->SaveToString());
}

TEST(Writer, UntouchedFileKeepsEveryObjectsBytes)
{
    const std::string file = MinimalPDF("0 0 m 10 10 l S");
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(file));
    TPDFDocument again;
    const std::string written = Reopened(doc, again);
    // Fifteen bytes: the 9-byte header line, then "%", four bytes above 127 and a newline.
    EXPECT_EQ(written.substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    // The content stream was never loaded: its bytes are copied as read.
    const std::size_t first = file.find("4 0 obj");
    const std::size_t xref = file.find("xref\n");
    // The text from "4 0 obj" up to the table must appear unchanged in the output.
    EXPECT_NE(written.find(file.substr(first, xref - first)), std::string::npos);
    EXPECT_EQ(again.PageTree->GetPageTotal(), 1);
    // The document's `FileSize` is expected to equal the written length.
    EXPECT_EQ(static_cast<std::size_t>(doc.FileSize), written.size());
}

TEST(Writer, TableEntriesAndSubsections)
{
    // No object 5 below the highest number 7: an in-use entry at offset 0.
    const std::string holes =
        BuildPDF("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                 "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
                 "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>\nendobj\n"
                 "4 0 obj\n(four)\nendobj\n6 0 obj\n(six)\nendobj\n7 0 obj\n(seven)\nendobj\n"
                 "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n");
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(holes));
    TPDFDocument again;
    std::string written = Reopened(doc, again);
    // Objects run 1 to 7 with no object 5, so the table is one subsection "0 8".
    const std::size_t xref = written.rfind("xref\n0 8\n");
    ASSERT_NE(xref, std::string::npos);
    // 9 is the length of "xref\n0 8\n" and each entry is 20 bytes, so entry 5 starts at xref + 9 +
    // 100.
    EXPECT_EQ(written.substr(xref + 9 + 5 * 20, 20), "0000000000 00000 n \n");
    EXPECT_EQ(again.GetObjectByNumber(5)->SaveToString(), "null");
    EXPECT_EQ(again.GetObjectByNumber(7)->SaveToString(), "(seven)");

    // A far object number: a new subsection instead of thousands of filler lines, read by both
    // readers.
    TPDFDocument far;
    ASSERT_TRUE(far.OpenFromString(MinimalPDF()));
    TPDFIndObj* added = far.NewIndirectObject(far.Store.NewString("far", false));
    // The number is changed on the indirect wrapper and on the object itself so that both agree.
    added->ObjectNumber = 90000;
    added->Object->MarkIndirect(90000, 0);
    far.SortedNumbers.clear(); // re-index on the next lookup
    written = far.WriteToString();
    // Objects 0 to 4 form one subsection and object 90000 a second, keeping the file under 2000
    // bytes.
    EXPECT_NE(written.find("xref\n0 5\n"), std::string::npos);
    EXPECT_NE(written.find("\n90000 1\n"), std::string::npos);
    EXPECT_LT(written.size(), 2000u);
    TPDFDocument farAgain;
    ASSERT_TRUE(farAgain.OpenFromString(written));
    EXPECT_EQ(farAgain.GetObjectByNumber(90000)->SaveToString(), "(far)");
    TSmartPDFMemorySource memory(written);
    TSmartPDFReader smart(memory);
    ASSERT_EQ(smart.State, TSmartPDFReader::StateReadable);
    ASSERT_NE(smart.ReadObject(90000), nullptr);
    EXPECT_EQ(smart.ReadObject(90000)->SaveToString(), "(far)");
}

TEST(Writer, NewObjectNumbersStopBeforeTheLastOne)
{
    TPDFDocument doc;
    doc.NewBlankDocument();
    // Giving the new object the number max - 2 makes the next free number max - 1.
    doc.NewIndirectObject(doc.Store.NewNull())->ObjectNumber =
        std::numeric_limits<std::int32_t>::max() - 2;
    doc.SortedNumbers.clear();
    EXPECT_EQ(doc.NewIndirectObject(doc.Store.NewNull())->ObjectNumber,
              std::numeric_limits<std::int32_t>::max() - 1);
    // The largest 32-bit number is never handed out, so the third request throws.
    EXPECT_THROW(doc.NewIndirectObject(doc.Store.NewNull()), std::length_error);
}

TEST(Writer, EncryptedDocumentIsWrittenEncryptedAndStaysReadable)
{
    using namespace pagelight::test;
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(EncryptedFile(AESEmptyUser, AESEmptyUserTitle)));
    ASSERT_EQ(doc.EncryptionState(), 1);
    EXPECT_EQ(doc.GetObjectByNumber(2)->AsDictionary()->GetValue("Title")->AsString()->Value,
              "Secret title");
    TPDFDocument again;
    const std::string written = Reopened(doc, again);
    // The plain title must not appear in the output bytes, yet the reopened copy decrypts it. The
    // source document still reads it afterwards, so writing does not change the document in
    // memory.
    EXPECT_EQ(written.find("Secret title"), std::string::npos);
    EXPECT_EQ(again.GetObjectByNumber(2)->AsDictionary()->GetValue("Title")->AsString()->Value,
              "Secret title");
    EXPECT_EQ(doc.GetObjectByNumber(2)->AsDictionary()->GetValue("Title")->AsString()->Value,
              "Secret title");
}

TEST(Writer, FilesAreReplacedOnlyWhenComplete)
{
    namespace fs = std::filesystem;
    // The process id keeps parallel runs from sharing the folder.
    const fs::path folder =
        fs::temp_directory_path() / ("pagelight-writer-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path target = folder / "out.pdf";
    {
        // The inner scope closes the stream, so "old" is on disk before the document is written
        // over it.
        std::ofstream(target) << "old";
    }
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(MinimalPDF()));
    ASSERT_TRUE(doc.WriteToFile(target.string()));
    TPDFDocument reread;
    EXPECT_TRUE(reread.OpenFromFile(target.string()));
    // A name that cannot be written (a folder stands there) fails and leaves nothing behind.
    fs::create_directories(folder / "taken.pdf");
    // A folder already holds this name, so the write must fail.
    EXPECT_FALSE(doc.WriteToFile((folder / "taken.pdf").string()));
    EXPECT_FALSE(doc.WriteToFile((folder / "missing" / "x.pdf").string()));
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++entries;
    // Only out.pdf and the taken.pdf folder remain, so failed writes left no temporary files
    // behind.
    EXPECT_EQ(entries, 2);
    fs::remove_all(folder);
}

TEST(Writer, NamesUpToTheLongestAFolderTakesAreWritten)
{
    // The temporary name must stay within the 255 bytes too, cut between characters.
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("pagelight-writer-long-" + std::to_string(::getpid()));
    // Clears leftovers of an earlier run so the count of two entries below holds.
    fs::remove_all(folder);
    fs::create_directories(folder);
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(MinimalPDF()));
    for (const std::string& name : {std::string(251, 'n') + ".pdf",
                                    std::string(1, 'n') + std::string(125 * 2, 'x') + ".pdf"}) {
        std::string utf8 = name;
        if (name[1] == 'x') // two-byte characters, so that a cut could fall inside one
            for (std::size_t i = 1; i + 1 < 251; i += 2)
                utf8.replace(i, 2, "\xC3\xA9");
        ASSERT_EQ(utf8.size(), 255u);
        EXPECT_TRUE(doc.WriteToFile((folder / utf8).string())) << utf8.substr(0, 8);
        EXPECT_TRUE(doc.WriteToFile((folder / utf8).string())); // replacing it too
    }
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++entries;
    // One file per name: the second write of each replaced it without leaving a temporary name.
    EXPECT_EQ(entries, 2);
    fs::remove_all(folder);
}

TEST(Writer, FileIsTheSameBytesAsTheStringForm)
{
    // Streams and objects well past the file writer's buffer, which it hands on in pieces:
    // offsets in the table must still count every byte before them.
    namespace fs = std::filesystem;
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(FlatPages(40)));
    for (int k = 0; k < 6; ++k) {
        // Six streams of about 700 KB each put the file above 4 MiB, checked below.
        TPDFStream* stream =
            doc.Store.NewStream(std::string(700000 + k, static_cast<char>('a' + k)), false);
        doc.NewIndirectObject(stream);
    }
    const std::string expected = doc.WriteToString();
    const fs::path target =
        fs::temp_directory_path() / ("pagelight-writer-big-" + std::to_string(::getpid()) + ".pdf");
    ASSERT_TRUE(doc.WriteToFile(target.string()));
    std::string written(static_cast<std::size_t>(fs::file_size(target)), '\0');
    {
        std::ifstream in(target, std::ios::binary);
        in.read(written.data(), static_cast<std::streamsize>(written.size()));
    }
    fs::remove(target);
    ASSERT_GT(written.size(), std::size_t{4} << 20);
    // `written == expected` is asserted as a boolean so a failure does not print megabytes of
    // output.
    EXPECT_TRUE(written == expected);
    TPDFDocument again;
    ASSERT_TRUE(again.OpenFromString(written));
    EXPECT_EQ(again.TotalPages(), 40);
}

TEST(Writer, PDFDateCarriesTheZoneOffset)
{
    // TZ is saved and restored so later tests see the original zone. `tzset` runs after each
    // change so local time picks it up.
    const char* saved = std::getenv("TZ");
    const std::string keep = saved != nullptr ? saved : "";
    ::setenv("TZ", "EST5", 1);
    ::tzset();
    const std::string west = TPDFDocument::PDFDateNow();
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    const std::string utc = TPDFDocument::PDFDateNow();
    if (saved != nullptr)
        ::setenv("TZ", keep.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    // "D:" plus 14 digits plus "-05'00'" is 23 characters. In UTC the suffix is just "Z", giving
    // 17.
    ASSERT_EQ(west.size(), 23u);
    EXPECT_EQ(west.substr(0, 2), "D:");
    EXPECT_EQ(west.substr(16), "-05'00'");
    ASSERT_EQ(utc.size(), 17u);
    EXPECT_EQ(utc.back(), 'Z');
}

} // namespace
