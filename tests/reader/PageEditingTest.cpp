/*
 * Exercises the page-editing calls of TPDFDocument and TPDFPageTree on small files built in
 * memory. Selecting a page turns its /Contents into an array that ends in a marked drawing stream.
 * The tests also insert and cut pages, merge content streams, set resources, boxes and rotation,
 * pack content with Flate and drop usage rights. Each test opens its own document from a string,
 * so no state passes between tests. Inside a test, MakeCurrentPage has to run before the checks
 * that read CurrentPageDictionary, PagePrepared or the drawing stream.
 */
#include "EditingFixtures.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vintrel;
using pagelight::test::Edit;
using pagelight::test::FlatPages;
using pagelight::test::MinimalPDF;
using pagelight::test::PageText;

namespace {

// One page with the given /Contents entry and extra objects (numbered from 4).
std::string OnePage(const std::string& contents, const std::string& objects = "")
{
    // The contents text is pasted into the page dictionary of object 3, so an empty string gives a
    // page with no /Contents at all. The braced fields {xref}, {size} and {startxref} are left in
    // the text for BuildPDF.
    return pagelight::test::BuildPDF(
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] " +
        contents + " >>\nendobj\n" + objects +
        "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n");
}

// Returns the current page's /Contents as an array, or nullptr when the entry is missing or is not
// an array.
TPDFArray* ContentsArray(TPDFPageTree& pages)
{
    // Passing true differs from the false used in the first test, which returns the raw indirect
    // reference; with true an array stored indirectly can come back as the array.
    TPDFObject* contents = pages.CurrentPageDictionary->GetValue("Contents", true);
    return contents != nullptr ? contents->AsArray() : nullptr;
}

TEST(DrawingTarget, SingleStreamBecomesArrayWithOneMarkedStream)
{
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(MinimalPDF("0 0 m 10 10 l S")));
    TPDFPageTree& pages = *doc.PageTree;
    // Opening leaves the file as it is.
    EXPECT_NE(pages.CurrentPageDictionary->GetValue("Contents", false)->AsIndRef(), nullptr);
    // The page is selected twice to show that selecting again reuses the marked stream instead of
    // adding another: the count stays at 2 on both visits.
    for (int visit = 0; visit < 2; ++visit) {
        pages.MakeCurrentPage(1);
        TPDFArray* array = ContentsArray(pages);
        ASSERT_NE(array, nullptr);
        ASSERT_EQ(array->Count(), 2) << "visit " << visit;
        // The file's own stream stays first, still as the reference to object 4.
        EXPECT_EQ(array->Items(0)->SaveToString(), "4 0 R");
        TPDFStream* marked = array->ItemResolved(1)->AsStream();
        ASSERT_NE(marked, nullptr);
        EXPECT_EQ(marked->Dictionary->GetName("LC"), "Vntr");
        EXPECT_TRUE(pages.PagePrepared);
        EXPECT_EQ(pages.DrawingStreamIndex, 2);
        EXPECT_EQ(pages.DrawingStreamText(), "");
    }
    // What the painter draws continues the drawing stream.
    pages.SetDrawingStreamText("1 0 0 RG\n");
    pages.MakeCurrentPage(1);
    pages.Painter.AppendOperator("0 0 m S\n");
    pages.Painter.Flush();
    EXPECT_EQ(PageText(doc, 1), "0 0 m 10 10 l S1 0 0 RG\n0 0 m S\n");
}

TEST(DrawingTarget, MissingOrUnusableContentsGetsAFreshStream)
{
    // Three pages that cannot be drawn on as they stand: no /Contents, a bare number, and an array
    // naming object 9, which the file does not define. Each must end up with an array in which
    // every item resolves to a stream.
    for (const char* contents : {"", "/Contents 42", "/Contents [ 9 0 R ]"}) {
        TPDFDocument doc;
        ASSERT_TRUE(doc.OpenFromString(OnePage(contents)));
        doc.PageTree->MakeCurrentPage(1);
        TPDFArray* array = ContentsArray(*doc.PageTree);
        ASSERT_NE(array, nullptr) << contents;
        for (int i = 0; i < array->Count(); ++i)
            EXPECT_NE(array->ItemResolved(i)->AsStream(), nullptr) << contents;
        EXPECT_TRUE(doc.PageTree->PagePrepared);
    }
}

TEST(DrawingTarget, SelectingAPageSurvivesUsedUpObjectNumbers)
{
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(MinimalPDF()));
    // The new object takes the number int32 max - 1, and the sorted number list is cleared.
    // Selecting the page must then not throw. The page is left unprepared, with its text
    // unchanged.
    doc.NewIndirectObject(doc.Store.NewNull())->ObjectNumber =
        std::numeric_limits<std::int32_t>::max() - 1;
    doc.SortedNumbers.clear();
    EXPECT_NO_THROW(doc.PageTree->MakeCurrentPage(1));
    EXPECT_EQ(doc.PageTree->CurrentPageNumber, 1);
    EXPECT_FALSE(doc.PageTree->PagePrepared);
    EXPECT_EQ(PageText(doc, 1), "0 0 m 10 10 l S");
}

TEST(PageEditing, InsertBlankPageIntoFlatTree)
{
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(FlatPages(5)));
    TPDFPageTree& pages = *doc.PageTree;
    pages.MakeCurrentPage(4); // cached entries behind the insertion move back
    // Inserts one page of 300 by 400 at position 3, so the MediaBox reads [0 0 300 400]. The new
    // page becomes the current one, and the old pages 3 to 5 become 4 to 6.
    pages.InsertBlankPages(3, 1, 300, 400);
    EXPECT_EQ(pages.GetPageTotal(), 6);
    EXPECT_EQ(pages.Root->GetInteger("Count", 0), 6);
    EXPECT_EQ(pages.CurrentPageNumber, 3);
    TPDFDictionary* blank = pages.CurrentPageDictionary;
    EXPECT_EQ(blank->GetValue("MediaBox")->SaveToString(), "[ 0 0 300 400 ]");
    EXPECT_EQ(blank->GetValue("Parent", false)->SaveToString(), "2 0 R");
    EXPECT_EQ(PageText(doc, 3), "");
    for (int p : {1, 2})
        EXPECT_EQ(PageText(doc, p), "% page " + std::to_string(p));
    for (int p : {4, 5, 6}) {
        pages.MakeCurrentPage(p);
        EXPECT_EQ(PageText(doc, p), "% page " + std::to_string(p - 1));
    }
    // At the start and the end of the tree.
    pages.InsertBlankPages(1, 2, 10, 10);
    pages.InsertBlankPages(9, 1, 20, 20);
    EXPECT_EQ(pages.GetPageTotal(), 9);
    EXPECT_EQ(PageText(doc, 3), "% page 1");
    EXPECT_EQ(pages.FindPageDictionary(9)->GetValue("MediaBox")->SaveToString(),
              "[ 0 0 20 20 ]");
}

TEST(PageEditing, CutPageRunRemovesPagesAndTheirOwnStreams)
{
    // Page 2 alone uses image 20; the font 21 is shared with page 1.
    const std::string resources =
        " /Resources << /XObject << /Im 20 0 R >> /Font << /F 21 0 R >> >>";
    // Objects 6 and 4 hold the content of pages 2 and 1. The edits below give page 2 the image and
    // the font, and page 1 the font alone.
    std::string file = FlatPages(3, "", "20 0 obj\n<< /Length {len} >>\nstream\nIMAGE\nendstream\nendobj\n"
                                       "21 0 obj\n<< /Type /Font /FontFile 22 0 R >>\nendobj\n");
    file = Edit(file, "/Contents 6 0 R", "/Contents 6 0 R" + resources);
    file = Edit(file, "/Contents 4 0 R", "/Contents 4 0 R /Resources << /Font << /F 21 0 R >> >>");
    TPDFDocument doc;
    // Everything from "xref\n" on is cut away and a fresh trailer is added, so that BuildPDF
    // writes a table covering the added objects 20 and 21.
    ASSERT_TRUE(doc.OpenFromString(pagelight::test::BuildPDF(
        Edit(file.substr(0, file.find("xref\n")), "%PDF-1.4", "%PDF-1.4") +
        "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n")));
    TPDFPageTree& pages = *doc.PageTree;
    TPDFDictionary* removed = pages.FindPageDictionary(2);
    pages.CutPageRun(2, 1);
    // The cache is cleared so that later page lookups use the tree as it is after the cut.
    pages.ClearPageCache();
    EXPECT_EQ(pages.GetPageTotal(), 2);
    EXPECT_EQ(pages.Root->GetValue("Kids")->SaveToString(), "[ 3 0 R 7 0 R ]");
    EXPECT_EQ(PageText(doc, 2), "% page 3");
    EXPECT_EQ(doc.GetObjectByNumber(20)->AsStream()->RawData, "123");
    // The removed page's own content stream, object 6, is left empty.
    EXPECT_EQ(doc.GetObjectByNumber(6)->AsStream()->RawData, "");
    EXPECT_NE(removed, nullptr);
    // The cut unhooks the page from the tree but keeps its dictionary as an indirect object.
    EXPECT_TRUE(removed->IsIndirect); // stays in the document, unreferenced
}

TEST(PageEditing, MergeContentJoinsStreamsIntoTheFirst)
{
    const std::string file =
        OnePage("/Contents [4 0 R 5 0 R]",
                "4 0 obj\n<< /Length {len} >>\nstream\n1 0 0 RG\nendstream\nendobj\n"
                "5 0 obj\n<< /Length {len} >>\nstream\n0 0 m 10 10 l S\nendstream\nendobj\n");
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(file));
    TPDFPageTree& pages = *doc.PageTree;
    pages.MakeCurrentPage(1);
    // The two streams of the file and the drawing stream added on selection are joined into one
    // entry. The parts are separated by spaces and wrapped in q ... Q.
    ASSERT_TRUE(pages.MergeContent());
    TPDFArray* array = ContentsArray(pages);
    ASSERT_EQ(array->Count(), 1);
    // The empty marked drawing stream was the third stream: its space is kept.
    EXPECT_EQ(PageText(doc, 1), "q\n 1 0 0 RG 0 0 m 10 10 l S \nQ\n");
    // Object 5 stays in the document with no data.
    EXPECT_EQ(doc.GetObjectByNumber(5)->AsStream()->RawData, "");
    // The merged stream in object 4 now carries the drawing mark, so it is the stream that later
    // drawing writes to.
    EXPECT_EQ(doc.GetObjectByNumber(4)->AsStream()->Dictionary->GetName("LC"), "Vntr");
    // Re-selecting keeps the merged stream as the drawing target, whatever its size.
    pages.MakeCurrentPage(1);
    EXPECT_EQ(ContentsArray(pages)->Count(), 1);
    EXPECT_EQ(pages.DrawingStreamText(), "q\n 1 0 0 RG 0 0 m 10 10 l S \nQ\n");

    TPDFDocument single;
    ASSERT_TRUE(single.OpenFromString(OnePage("")));
    // /Contents is set to a plain number, so there is no stream to merge into and MergeContent
    // returns false.
    single.PageTree->CurrentPageDictionary->SetValue("Contents", single.Store.NewNumber(1));
    EXPECT_FALSE(single.PageTree->MergeContent());
}

TEST(PageEditing, ResourcesBoxesAndRotation)
{
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(FlatPages(1)));
    TPDFPageTree& pages = *doc.PageTree;
    pages.MakeCurrentPage(1);
    // Arguments are category, resource name, object number and generation; a second call with the
    // same name replaces the reference.
    pages.RegisterResource("XObject", "Im1", 9, 0);
    pages.RegisterResource("XObject", "Im1", 4, 0); // another object: replaced
    pages.RegisterResource("Font", "F1", 3, 0);
    TPDFDictionary* resources = pages.CurrentResources();
    EXPECT_EQ(resources->GetDictionary("XObject")->GetValue("Im1", false)->SaveToString(),
              "4 0 R");
    EXPECT_EQ(resources->GetDictionary("Font")->GetValue("F1", false)->SaveToString(), "3 0 R");
    // The arguments are left 10, top 90, width 50 and height 40. Bottom is 90 - 40 = 50 and right
    // is 10 + 50 = 60, giving [10 50 60 90].
    pages.SetBox("TrimBox", 10, 90, 50, 40);
    EXPECT_EQ(pages.CurrentPageDictionary->GetValue("TrimBox")->SaveToString(),
              "[ 10 50 60 90 ]");
    // Only the width changes: the height keeps its 200, and the CropBox is rewritten to match the
    // new MediaBox.
    pages.SetMediaWidth(300);
    EXPECT_EQ(pages.MediaBoxWidth(), 300);
    EXPECT_EQ(pages.MediaBoxHeight(), 200);
    EXPECT_EQ(pages.CurrentPageDictionary->GetValue("CropBox")->SaveToString(),
              "[ 0 0 300 200 ]");
    // 45 is refused and 270 is accepted.
    EXPECT_FALSE(doc.SetRotation(45));
    EXPECT_TRUE(doc.SetRotation(270));
    EXPECT_EQ(pages.CurrentPageRotation(), 270);
}

TEST(PageEditing, PackContentCompressesWhatIsNotFlateYet)
{
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(FlatPages(2)));
    std::vector<int> progress;
    // With two pages the callback is called twice, with 50 and then 100.
    doc.PackContent([&](int percent) { progress.push_back(percent); });
    EXPECT_EQ(progress, (std::vector<int>{50, 100}));
    TPDFStream* content = doc.GetObjectByNumber(4)->AsStream();
    EXPECT_EQ(content->Dictionary->GetName("Filter"), "FlateDecode");
    EXPECT_EQ(content->GetDecodedData(), "% page 1");
    const std::string packed = content->RawData;
    // A second pass leaves the raw bytes as they are, because the stream already has FlateDecode.
    doc.PackContent();
    EXPECT_EQ(content->RawData, packed); // already Flate: left alone
}

TEST(PageEditing, DropUsageRights)
{
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(FlatPages(1)));
    // With no /Perms in the catalog there is nothing to drop, so the call returns false.
    EXPECT_FALSE(doc.DropUsageRights());
    TPDFDictionary* catalog = doc.Catalog();
    catalog->SetValue("Perms", doc.Store.ParseObject("<< /UR3 << >> /DocMDP 9 0 R >>"));
    // /UR3 is removed and /DocMDP stays, which leaves one entry.
    EXPECT_TRUE(doc.DropUsageRights());
    EXPECT_EQ(catalog->GetDictionary("Perms")->Count(), 1);
    catalog->GetDictionary("Perms")->RemoveKey("DocMDP");
    catalog->GetDictionary("Perms")->SetValue("UR", doc.Store.NewDictionary());
    // When /UR was the only entry, the whole /Perms dictionary is removed from the catalog.
    EXPECT_TRUE(doc.DropUsageRights());
    EXPECT_EQ(catalog->GetValue("Perms"), nullptr);
}

} // namespace
