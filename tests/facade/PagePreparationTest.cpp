/*
 * Tests of page preparation through the facade: flattening rotation and crop into the content,
 * keeping a selection of pages, storing files, adding, removing and resizing pages, merging,
 * replacing and packing content, and turning JPEG headers into image objects that can be painted.
 * Small PDFs are built as text and handed to BuildPDF, and each test opens them in a fresh
 * TVintrel. Results are read back through the facade's getters, through its current document's
 * object tree, or as 72 dpi BMP renders decoded by TBitmapFile. Most calls act on the current
 * document and its current page, so the order of OpenFile, KeepPageSelection, GoToPage and
 * MakeCurrent decides what later calls see.
 */
#include "FacadeFixtures.h"
#include "vintrel/facade/Vintrel.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

using namespace vintrel;
using pagelight::test::BuildPDF;
using pagelight::test::TTempFile;

namespace {

// A 24-bit BMP as the facade writes it, read back pixel by pixel.
struct TBitmapFile
{
    // If the input is shorter than a 54-byte header or lacks "BM", every field keeps its default,
    // so Width stays 0 and a caller's ASSERT_GT on Width stops the test before any pixel is read.
    explicit TBitmapFile(const std::string& bytes) : Bytes(bytes)
    {
        if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0)
            return;
        // Header fields are little-endian: pixel data offset at 10, width at 18, signed height at
        // 22 and bits per pixel at 28.
        Offset = U32(10);
        Width = static_cast<int>(U32(18));
        const auto height = static_cast<std::int32_t>(U32(22));
        // A positive height means rows are stored bottom-up and a negative one top-down; Height
        // always keeps the magnitude.
        BottomUp = height > 0;
        Height = BottomUp ? height : -height;
        const int bits = static_cast<unsigned char>(bytes[28]);
        // Rows are padded to a multiple of 4 bytes: a 201-pixel row at 24 bits is 603 bytes, and
        // (603 + 3) & ~3 gives 604.
        Stride = ((Width * bits / 8) + 3) & ~3;
        Step = bits / 8;
    }
    // Bytes are taken from the highest address down and shifted in, so 01 02 00 00 reads as
    // 0x0201, which is 513.
    std::uint32_t U32(std::size_t at) const
    {
        std::uint32_t v = 0;
        for (int k = 3; k >= 0; --k)
            v = v << 8 | static_cast<unsigned char>(Bytes[at + static_cast<std::size_t>(k)]);
        return v;
    }
    // Red, green, blue.
    std::array<int, 3> Pixel(int x, int y) const
    {
        // y counts from the top, so in a bottom-up file 100 rows high, y = 0 is stored row 99.
        const int row = BottomUp ? Height - 1 - y : y;
        const std::size_t at = Offset + static_cast<std::size_t>(row * Stride + x * Step);
        // Each BMP pixel is stored as blue, green, red; the array reverses that to red, green,
        // blue.
        return {static_cast<unsigned char>(Bytes[at + 2]),
                static_cast<unsigned char>(Bytes[at + 1]), static_cast<unsigned char>(Bytes[at])};
    }
    std::string Bytes;
    std::size_t Offset = 0;
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    // 3 holds only until the constructor sets Step from the header's bit count.
    int Step = 3;
    bool BottomUp = true;
};

std::string RenderBMP(TVintrel& engine, int page)
{
    std::string bytes;
    // EXPECT rather than ASSERT, so a failed render still returns its bytes; an empty result is
    // caught later by the Width check.
    EXPECT_TRUE(engine.WritePageImage(72, page, bytes, vintrel::TOutputFormat::BMP));
    return bytes;
}

// A page whose picture tells every rotation and offset apart: coloured blocks in three
// corners of the crop box and a diagonal stroke, with a link annotation.
std::string GeometryPage(int rotate, const std::string& cropBox)
{
    // Red 40 x 30 at (15, 25), blue 45 x 45 at (160, 120), green 20 x 35 at (15, 130), then a
    // black stroke 4 wide.
    const std::string content = "1 0 0 rg 15 25 40 30 re f 0 0 1 rg 160 120 45 45 re f "
                                "0 0.6 0 rg 15 130 20 35 re f 0 0 0 RG 4 w 30 60 m 190 110 l S";
    return BuildPDF("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                    "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
                    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /CropBox " +
                    cropBox + " /Rotate " + std::to_string(rotate) +
                    " /Contents 4 0 R /Annots [5 0 R] >>\nendobj\n"
                    "4 0 obj\n<< /Length {len} >>\nstream\n" +
                    content +
                    "\nendstream\nendobj\n"
                    "5 0 obj\n<< /Type /Annot /Subtype /Link /Rect [20 30 60 50] /MK << /R 0 >> "
                    ">>\nendobj\n"
                    "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n"
                    "%%EOF\n");
}

// Each crop box is tried with every rotation, including -90, and the page as opened is compared
// pixel by pixel with the same page after flattening.
TEST(FlattenPageGeometry, RendersAsTheUnflattenedPage)
{
    // The second crop box reaches past the media box on two sides: the page shows their
    // intersection.
    for (const char* crop : {"[10 20 210 170]", "[-50 -40 250 170]"})
    for (int rotate : {0, 90, 180, 270, -90}) {
        SCOPED_TRACE(std::string(crop) + " rotate " + std::to_string(rotate));
        const TTempFile file(GeometryPage(rotate, crop));
        TVintrel before;
        ASSERT_EQ(before.OpenFile(file.Path), 1);
        const TBitmapFile expected(RenderBMP(before, 1));
        ASSERT_GT(expected.Width, 0);

        // The conversion road: keep the page, write, read back, flatten, render.
        TVintrel after;
        ASSERT_EQ(after.OpenFile(file.Path), 1);
        // The selection comes first, as in the conversion, so flattening acts on the document that
        // KeepPageSelection makes current.
        ASSERT_EQ(after.KeepPageSelection("1"), 1);
        ASSERT_TRUE(after.FlattenPageGeometry(0));
        // Flattening moves the rotation into the content, so the page itself no longer rotates.
        EXPECT_EQ(after.RotationAngle(), 0);
        const TBitmapFile flattened(RenderBMP(after, 1));
        // Sizes must match exactly, because flattening must keep the visible area.
        ASSERT_EQ(flattened.Width, expected.Width);
        ASSERT_EQ(flattened.Height, expected.Height);
        int differing = 0;
        for (int y = 0; y < expected.Height; ++y) {
            for (int x = 0; x < expected.Width; ++x) {
                const auto a = expected.Pixel(x, y);
                const auto b = flattened.Pixel(x, y);
                for (int c = 0; c < 3; ++c) {
                    // A pixel counts once when any channel differs by more than 40 of 255; the
                    // break stops it being counted again for another channel.
                    if (std::abs(a[static_cast<std::size_t>(c)] - b[static_cast<std::size_t>(c)]) > 40) {
                        ++differing;
                        break;
                    }
                }
            }
        }
        // Anti-aliased edges may differ by a shade; whole pixels may not.
        EXPECT_LE(differing, expected.Width * expected.Height / 500);
        // And the page is not blank: the red block is where it was.
        int red = 0;
        for (int y = 0; y < flattened.Height; ++y)
            for (int x = 0; x < flattened.Width; ++x)
                red += flattened.Pixel(x, y) == std::array<int, 3>{255, 0, 0};
        // At 72 dpi a point is a pixel, so the 40 x 30 block is 1200 pixels; more than 800 pure
        // red ones leaves room for its anti-aliased edges.
        EXPECT_GT(red, 800);
    }
}

// Rotation 90 over a 200 x 300 crop, so the flattened page must come out 300 wide and 200 high.
TEST(FlattenPageGeometry, WritesTheMatricesBoxesAndAnnotations)
{
    const TTempFile file(GeometryPage(90, "[10 20 210 320]"));
    TVintrel engine;
    ASSERT_EQ(engine.OpenFile(file.Path), 1);
    // The argument 1 is refused; 0 flattens.
    EXPECT_FALSE(engine.FlattenPageGeometry(1));
    ASSERT_TRUE(engine.FlattenPageGeometry(0));
    // Every box from media to art becomes the same rectangle: items 0 and 5 are 0 (left and
    // bottom), item 2 is the width 300 and item 3 the height 200.
    for (int box = TVintrel::BoxMedia; box <= TVintrel::BoxArt; ++box) {
        EXPECT_EQ(engine.PageBoxValue(box, 0), 0) << box;
        EXPECT_EQ(engine.PageBoxValue(box, 5), 0) << box;
        EXPECT_EQ(engine.PageBoxValue(box, 2), 300) << box;
        EXPECT_EQ(engine.PageBoxValue(box, 3), 200) << box;
    }
    const std::string content = engine.ReadPageContent();
    // The rotation matrix maps (x, y) to (y, 200 - x) after the offset of the crop corner is
    // removed: the corner (210, 320) becomes (200, 300) and then (300, 0).
    EXPECT_EQ(content.rfind("q 0 -1 1 0 0 200 cm 1 0 0 1 -10 -20 cm q\n 1 0 0 rg", 0), 0u)
        << content;
    // The outer q opened before the matrices is closed at the very end.
    EXPECT_EQ(content.substr(content.size() - 3), " Q ");
    TPDFDocument* document = engine.CurrentDocument();
    // Object 5 is GeometryPage's link annotation.
    TPDFDictionary* annot = document->GetObjectByNumber(5)->AsDictionary();
    // [20 30 60 50] less the offset (10, 20) is [10 10 50 30]; (x, y) to (y, 200 - x).
    EXPECT_EQ(annot->GetValue("Rect")->SaveToString(), "[ 10 190 30 150 ]");
    // The /R 0 of the appearance characteristics takes on the page's rotation as -90.
    EXPECT_EQ(annot->GetDictionary("MK")->GetValue("R")->SaveToString(), "-90");
}

// Six pages get object numbers 1 + 2p (3, 5, … 13), each with its content in the next object,
// holding the comment "% page p" so each page can be identified after a selection.
TEST(KeepPageSelection, KeepsTheNamedPagesOrSets412)
{
    std::string kids;
    std::string body;
    for (int p = 1; p <= 6; ++p) {
        const int page = 1 + 2 * p;
        kids += std::to_string(page) + " 0 R ";
        body += std::to_string(page) + " 0 obj\n<< /Type /Page /Parent 2 0 R /Contents " +
                std::to_string(page + 1) + " 0 R >>\nendobj\n" + std::to_string(page + 1) +
                " 0 obj\n<< /Length {len} >>\nstream\n% page " + std::to_string(p) +
                "\nendstream\nendobj\n";
    }
    const TTempFile file(BuildPDF(
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count 6 /MediaBox [0 0 100 100] >>\n"
        "endobj\n" + body +
        "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n"));
    TVintrel engine;
    ASSERT_EQ(engine.OpenFile(file.Path), 1);
    TPDFDocument* source = engine.CurrentDocument();
    // A selection that names no page returns 0, records FailureNoPageInRange and leaves the
    // current document as it was.
    EXPECT_EQ(engine.KeepPageSelection("abc"), 0);
    EXPECT_EQ(engine.LastFailure(), FailureNoPageInRange);
    EXPECT_EQ(engine.CurrentDocument(), source);

    // The range 5-7 reaches past six pages and keeps only 5 and 6, so four pages go into a new
    // current document.
    ASSERT_EQ(engine.KeepPageSelection("[1,3,5-7]"), 1);
    EXPECT_EQ(engine.LastFailure(), FailureNone);
    EXPECT_NE(engine.CurrentDocument(), source);
    ASSERT_EQ(engine.CountPages(), 4);
    const char* expected[] = {"% page 1", "% page 3", "% page 5", "% page 6"};
    for (int p = 1; p <= 4; ++p) {
        ASSERT_TRUE(engine.GoToPage(p));
        EXPECT_EQ(engine.MediaWidth(), 100);
        // ReadPageContent shows the page's original stream only after it is merged in.
        ASSERT_TRUE(engine.MergePageContent());
        EXPECT_NE(engine.ReadPageContent().find(expected[p - 1]), std::string::npos) << p;
    }
    // The source stays listed and can be made current again.
    engine.MakeCurrent(source);
    EXPECT_EQ(engine.CountPages(), 6);

    // Written to a file and read back, as the conversion's temporary file is.
    const TTempFile stored("");
    // The current document here is the six-page source, so "2-3" keeps two of its pages.
    engine.MakeCurrent(engine.CurrentDocument());
    ASSERT_EQ(engine.KeepPageSelection("2-3"), 1);
    ASSERT_TRUE(engine.StoreFile(stored.Path));
    TVintrel reader;
    ASSERT_EQ(reader.OpenFile(stored.Path), 1);
    EXPECT_EQ(reader.CountPages(), 2);
    EXPECT_FALSE(reader.StoreToMemory().empty());
}

// An opened file stored whole goes the road of a selection of all its pages: pages without a
// media box, or with boxes that are not four numbers, are drawn on the 612 x 792 default after
// flattening (as the conversion does), and an object numbered 2^31 - 1 leaves numbers for what
// the store adds.
TEST(StoreFile, AnOpenedFileIsStoredAsASelectionOfAllItsPages)
{
    // Its 13 bytes match the /Length 13 given to object 2147483647.
    const std::string content = "0 0 m 9 9 l S";
    const std::vector<std::pair<std::int64_t, std::string>> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 2147483647 0 R >>"},
        {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200] /Contents 2147483647 0 R >>"},
        {5, "<< /Type /Page /Parent 2 0 R /MediaBox [/a /b /c /d] /CropBox [1 2] "
            "/Contents 2147483647 0 R >>"},
        {2147483647, "<< /Length 13 >>\nstream\n" + content + "\nendstream"},
    };
    // One subsection per object: a table from 0 would need 2^31 entries.
    std::string f = "%PDF-1.4\n";
    // Entry 0 is the free head; each object then gets its own one-entry subsection.
    std::string table = "xref\n0 1\n0000000000 65535 f \n";
    for (const auto& [number, body] : objects) {
        // The offset is taken before the object is appended, so it points at "N 0 obj", and is
        // zero-padded to the table's 10 digits.
        const std::string offset = std::to_string(f.size());
        table += std::to_string(number) + " 1\n" + std::string(10 - offset.size(), '0') + offset +
                 " 00000 n \n";
        f += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    const std::size_t xref = f.size();
    // /Size is one more than the highest object number, 2^31 - 1.
    f += table + "trailer\n<< /Size 2147483648 /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
    const TTempFile file(f);

    // A plain open and a selection of all pages must store files that read back alike.
    for (const bool selection : {false, true}) {
        SCOPED_TRACE(selection ? "selection" : "all pages");
        TVintrel engine;
        ASSERT_EQ(engine.OpenFile(file.Path), 1);
        if (selection) {
            ASSERT_EQ(engine.KeepPageSelection("1-3"), 1);
        }
        const TTempFile stored("");
        ASSERT_TRUE(engine.StoreFile(stored.Path));
        TVintrel reader;
        ASSERT_EQ(reader.OpenFile(stored.Path), 1);
        ASSERT_EQ(reader.CountPages(), 3);
        for (int p = 1; p <= 3; ++p) {
            SCOPED_TRACE(p);
            ASSERT_TRUE(reader.GoToPage(p));
            // Media width and height are read after flattening, which gives the 612 x 792 default
            // to the page with no media box and to the two whose boxes are not four numbers.
            ASSERT_TRUE(reader.FlattenPageGeometry(0));
            EXPECT_EQ(reader.MediaWidth(), 612);
            EXPECT_EQ(reader.MediaHeight(), 792);
            EXPECT_NE(reader.ReadPageContent().find(content), std::string::npos);
        }
    }
}

TEST(PagePreparation, AddingRemovingAndResizingPages)
{
    const TTempFile file(pagelight::test::MinimalPDF());
    TVintrel engine;
    ASSERT_EQ(engine.OpenFile(file.Path), 1);
    // 10000 pages and 0 pages are both refused, and the count stays 1.
    EXPECT_EQ(engine.InsertBlankPages(1, 10000), 0);
    EXPECT_EQ(engine.InsertBlankPages(1, 0), 0);
    EXPECT_EQ(engine.CountPages(), 1);
    // The returned value is the new page count, and the new page becomes current.
    EXPECT_EQ(engine.AppendBlankPage(), 2);
    EXPECT_EQ(engine.CurrentPage(), 2);
    EXPECT_EQ(engine.MediaWidth(), 200); // sized like the selected page
    // Two more pages give a count of 4, while page 2 stays current.
    EXPECT_EQ(engine.InsertBlankPages(2, 2), 4);
    EXPECT_EQ(engine.CurrentPage(), 2);
    // Resizing sets the media box and the crop box with it, so the crop's height item reads 600.
    EXPECT_EQ(engine.ResizePage(500, 600), 1);
    EXPECT_EQ(engine.MediaWidth(), 500);
    EXPECT_EQ(engine.PageBoxValue(TVintrel::BoxCrop, 3), 600);
    // A negative width is refused and leaves the page at 500 x 600.
    EXPECT_EQ(engine.ResizePage(-5, 10), 0);
    EXPECT_EQ(engine.MediaWidth(), 500);
    EXPECT_EQ(engine.MediaHeight(), 600);
    EXPECT_EQ(engine.SetCropRect(10, 100, 50, 40), 1);
    // With 100 as the top and 40 as the height, the crop's bottom item is 100 - 40 = 60.
    EXPECT_EQ(engine.PageBoxValue(TVintrel::BoxCrop, 5), 60);
    // Box numbers run from BoxMedia to BoxArt; 6 lies past them and is refused.
    EXPECT_EQ(engine.AssignPageBox(6, 0, 0, 1, 1), 0);
    EXPECT_EQ(engine.AssignPageBox(TVintrel::BoxTrim, 5, 50, 20, 10), 1);
    // Item 4 is the right edge: left 5 plus width 20 gives 25.
    EXPECT_EQ(engine.PageBoxValue(TVintrel::BoxTrim, 4), 25);

    // A start of 0 or a count of 0 is refused; removing pages 2 and 3 of four leaves two, and page
    // 1 becomes current.
    EXPECT_EQ(engine.RemovePages(0, 1), 0);
    EXPECT_EQ(engine.RemovePages(1, 0), 0);
    EXPECT_EQ(engine.RemovePages(2, 2), 2);
    EXPECT_EQ(engine.CurrentPage(), 1);
    // Removing everything keeps the last page.
    ASSERT_EQ(engine.AppendBlankPage(), 3);
    engine.GoToPage(1);
    engine.SetRotationAngle(90);
    // Asked to remove all three pages, the call keeps one, so only the rotation read afterwards
    // shows which page remains.
    EXPECT_EQ(engine.RemovePages(1, 3), 1);
    EXPECT_EQ(engine.CountPages(), 1);
    EXPECT_EQ(engine.RotationAngle(), 0); // page 1 now is the former last page
}

TEST(PagePreparation, ContentMergeReplaceAndPack)
{
    const TTempFile file(pagelight::test::MinimalPDF("0 0 m 10 10 l S"));
    TVintrel engine;
    ASSERT_EQ(engine.OpenFile(file.Path), 1);
    // A freshly opened page reads as an empty new drawing stream until its existing content is
    // merged.
    EXPECT_EQ(engine.ReadPageContent(), ""); // the fresh drawing stream
    ASSERT_TRUE(engine.MergePageContent());
    // Merged content is wrapped in q and Q, so its graphics state cannot leak into what is drawn
    // after it.
    EXPECT_EQ(engine.ReadPageContent(), "q\n 0 0 m 10 10 l S \nQ\n");
    EXPECT_EQ(engine.ReplacePageContent("1 0 0 RG\n"), 1);
    EXPECT_EQ(engine.ReadPageContent(), "1 0 0 RG\n");
    // Packing keeps the current page and its text, but leaves the first Contents stream
    // Flate-compressed.
    EXPECT_EQ(engine.PackAllContent(), 1);
    EXPECT_EQ(engine.CurrentPage(), 1);
    EXPECT_EQ(engine.ReadPageContent(), "1 0 0 RG\n");
    TPDFDictionary* page = engine.CurrentDocument()->PageTree->CurrentPageDictionary;
    TPDFStream* stream = page->GetArray("Contents")->ItemResolved(0)->AsStream();
    EXPECT_EQ(stream->Dictionary->GetName("Filter"), "FlateDecode");
}

// A JPEG header: SOI, the segments, and a baseline frame of 32 x 16 with `components`.
std::string JPEG(int components, const std::string& before = "")
{
    // Layout: SOI, the given segments, SOF0 with a big-endian length of 8 + 3 per component (17
    // for three), precision 8, height 16, width 32, the component count, three bytes for each
    // component, and then EOI.
    std::string data = "\xFF\xD8" + before + "\xFF\xC0";
    const int length = 8 + 3 * components;
    data += static_cast<char>(length >> 8);
    data += static_cast<char>(length & 0xFF);
    data += std::string("\x08\x00\x10\x00\x20", 5);
    data += static_cast<char>(components);
    for (int c = 0; c < components; ++c)
        data += std::string("\x01\x11\x00", 3);
    return data + "\xFF\xD9";
}

TEST(ImportImage, JPEGHeadersGiveImageObjects)
{
    struct TCase
    {
        const char* Name;
        std::string Data;
        const char* ColorSpace; // nullptr: no image
    };
    // Both Exif segments are malformed as their case names describe, and the import must still
    // reach the frame header that follows them.
    const std::string exifBad = std::string("\xFF\xE1\x00\x14"
                                            "Exif\x00\x00"
                                            "MM\x00\x2A\xFF\xFF\xFF\xF0\x00\x00\x00\x00",
                                            22);
    const std::string exifEntries = std::string("\xFF\xE1\x00\x16"
                                                "Exif\x00\x00"
                                                "II\x2A\x00\x08\x00\x00\x00\xFF\xFF\x1A\x01",
                                                22) + std::string(2, '\0');
    // A null colour space marks input that must give no image, after which PaintImage has nothing
    // to draw and returns 0.
    const TCase cases[] = {
        {"grey", JPEG(1), "/DeviceGray"},
        {"rgb", JPEG(3), "/DeviceRGB"},
        {"cmyk", JPEG(4), "/DeviceCMYK"},
        {"comment first", JPEG(1, std::string("\xFF\xFE\x00\x05hey", 7)), "/DeviceGray"},
        {"JFIF and fill bytes", JPEG(3, std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x01\x00\x48\x00\x48\x00\x00\xFF\xFF", 20)), "/DeviceRGB"},
        {"Exif offsets past the segment", JPEG(3, exifBad), "/DeviceRGB"},
        {"Exif entry count past the segment", JPEG(3, exifEntries), "/DeviceRGB"},
        {"segment length below 2", JPEG(3, std::string("\xFF\xFE\x00\x01", 4)), nullptr},
        {"segment running past the data", std::string("\xFF\xD8\xFF\xFE\x40\x00xx", 8), nullptr},
        {"no marker after SOI", std::string("\xFF\xD8\x00\xFF\xC0", 5), nullptr},
        {"cut inside the frame header", JPEG(3).substr(0, 9), nullptr},
        {"zero width", pagelight::test::Edit(JPEG(3), std::string("\x00\x20", 2), std::string("\x00\x00", 2)), nullptr},
        {"PNG", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(20, '\0'), nullptr},
        {"nothing", "", nullptr},
    };
    for (const TCase& c : cases) {
        TVintrel engine;
        TPDFObject* image = engine.ImportImage(c.Data, 0);
        if (c.ColorSpace == nullptr) {
            EXPECT_EQ(image, nullptr) << c.Name;
            EXPECT_EQ(engine.PaintImage(0, 0, 1, 1), 0) << c.Name;
            continue;
        }
        ASSERT_NE(image, nullptr) << c.Name;
        TPDFStream* stream = image->AsStream();
        ASSERT_NE(stream, nullptr);
        // The whole input becomes the stream's data unchanged and is left to the DCTDecode filter.
        EXPECT_EQ(stream->RawData, c.Data) << c.Name;
        TPDFDictionary* d = stream->Dictionary;
        EXPECT_EQ(d->GetValue("ColorSpace")->SaveToString(), c.ColorSpace) << c.Name;
        EXPECT_EQ(d->GetInteger("Width", 0), 32);
        EXPECT_EQ(d->GetInteger("Height", 0), 16);
        EXPECT_EQ(d->GetName("Filter"), "DCTDecode");
        // CMYK images get an inverted Decode array for every channel.
        if (std::string_view(c.ColorSpace) == "/DeviceCMYK") {
            EXPECT_EQ(d->GetValue("Decode")->SaveToString(), "[ 1 0 1 0 1 0 1 0 ]");
        }
    }
    TVintrel engine;
    // A second argument of 1 is refused, even with a valid header.
    EXPECT_EQ(engine.ImportImage(JPEG(3), 1), nullptr);
}

TEST(PaintImage, DrawsTheImageOverTheRectangle)
{
    // The media box is widened to 300 x 200, so painting 300 x 200 covers the whole page.
    const TTempFile file(pagelight::test::Edit(pagelight::test::MinimalPDF(""), "[0 0 200 100]",
                                               "[0 0 300 200]"));
    TVintrel engine;
    ASSERT_EQ(engine.OpenFile(file.Path), 1);
    EXPECT_EQ(engine.PaintImage(0, 0, 300, 200), 0); // the file has no image
    ASSERT_NE(engine.ImportImage(JPEG(3)), nullptr);
    // With the origin at the top left, rectangles are given from the top edge and turned into PDF
    // coordinates in the cm matrix.
    engine.SetCoordinateOrigin(TVintrel::OriginTopLeft);
    ASSERT_EQ(engine.PaintImage(0, 0, 300, 200), 1);
    const std::string content = engine.ReadPageContent();
    ASSERT_EQ(content.rfind("q\n300 0 0 200 0 0 cm\n/VintrelIm", 0), 0u) << content;
    // The 17 characters after the slash form the resource name that is looked up in the page's
    // XObject dictionary.
    const std::string name = content.substr(content.find("/VintrelIm") + 1, 17);
    EXPECT_EQ(content.substr(content.size() - 6), " Do\nQ\n");
    TPDFDictionary* resources =
        engine.CurrentDocument()->PageTree->CurrentResources()->GetDictionary("XObject");
    ASSERT_NE(resources, nullptr);
    EXPECT_NE(resources->GetStream(name), nullptr) << name;
    // Drawing continues after what is there.
    ASSERT_EQ(engine.PaintImage(10, 10, 20, 20), 1);
    // The top-left rectangle (10, 10, 20, 20) lands at y = 200 - 10 - 20 = 170 in PDF space,
    // appended after the first Q.
    EXPECT_NE(engine.ReadPageContent().find("Q\nq\n20 0 0 20 10 170 cm\n"), std::string::npos);

    // Written and read back, the document's first image is the current one.
    const std::string bytes = engine.StoreToMemory();
    TVintrel reader;
    ASSERT_EQ(reader.OpenFromMemory(bytes), 1);
    // The reader never imported an image, yet painting succeeds because the stored document's
    // first image is taken as the current one.
    EXPECT_EQ(reader.PaintImage(0, 0, 5, 5), 1);
}

} // namespace
