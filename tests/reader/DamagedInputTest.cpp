// Generated damaged files that once crashed a reader or cost far more than their size. They are
// the seeds of the document and on-demand reader fuzz targets (fuzz/seeds/make_reader_seeds.py).
#include "PDFTemplate.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"
#include "vintrel/reader/SmartPDFReader.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <fstream>
#include <new>
#include <string>

using namespace vintrel;

namespace {

std::string Seed(const char* name)
{
    std::ifstream in(std::string(PAGELIGHT_FUZZ_CORPUS_DIR) + "/document/" + name,
                     std::ios::binary | std::ios::ate);
    std::string bytes(in ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Heap bytes in use; 0 under sanitizers, whose allocator glibc does not see.
std::size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

// 20,000 objects, each stored in the next one's object stream: resolving the catalog once
// recursed 20,000 times and overflowed the stack.
TEST(DamagedInput, ChainOfObjectStreamsEndsAtTheDepthBound)
{
    const std::string bytes = Seed("chained_object_streams.pdf");
    ASSERT_GT(bytes.size(), 40000u);

    TPDFDocument document;
    EXPECT_FALSE(document.OpenFromString(bytes)); // the catalog lies beyond the bound
    EXPECT_TRUE(document.CatalogMissing);

    TSmartPDFMemorySource source(bytes);
    TSmartPDFReader reader(source);
    ASSERT_EQ(reader.State, TSmartPDFReader::StateReadable);
    EXPECT_EQ(reader.ReadObject(1), nullptr);
    // Near the end of the chain the holder is within reach.
    EXPECT_NE(reader.ReadObject(20001), nullptr);
}

// 2,000 one-entry subsections, 65,536 numbers apart: the object-number set once took a block of
// 8 KiB per subsection (16 MB here, 273 MB for a 1 MB table).
TEST(DamagedInput, SparseObjectNumbersCostMemoryPerEntry)
{
    const std::string bytes = Seed("sparse_table.pdf");
    ASSERT_GT(bytes.size(), 60000u);
    const std::size_t before = HeapInUse();
    TPDFDocument document;
    ASSERT_TRUE(document.OpenFromString(bytes));
    const std::size_t grown = HeapInUse() - std::min(before, HeapInUse());
    EXPECT_EQ(document.SeenObjectNumbers.Count(), 2002u);
    EXPECT_LT(grown, std::size_t{8} << 20);
}

// /XRefStm 1e30 and -2^63: the first once reached a double-to-integer conversion out of
// range, the second a negation out of range. The tables themselves are sound
// and must still be read.
TEST(DamagedInput, NumbersOutOfRangeAreIgnored)
{
    const std::string bytes = Seed("huge_xrefstm.pdf");
    TPDFDocument document;
    ASSERT_TRUE(document.OpenFromString(bytes));
    EXPECT_EQ(document.PageTree->GetPageTotal(), 0);
    EXPECT_NE(document.Catalog(), nullptr);

    TSmartPDFMemorySource source(bytes);
    TSmartPDFReader reader(source);
    ASSERT_EQ(reader.State, TSmartPDFReader::StateReadable);
    EXPECT_NE(reader.ReadObject(1), nullptr);
}

} // namespace

namespace {

// Running out of memory is not damage: the loader lets std::bad_alloc through instead of
// taking the object for null, and the object can be loaded once memory is back.
TEST(DamagedInput, OutOfMemoryPassesTheLoader)
{
    TPDFDocument document;
    ASSERT_TRUE(document.OpenFromString(
        pagelight::test::BuildPDF("%PDF-1.4\n"
                                  "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                                  "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
                                  "3 0 obj\n<< /Length 4 0 R >>\nstream\nabc\nendstream\nendobj\n"
                                  "4 0 obj\n3\nendobj\n"
                                  "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\n"
                                  "startxref\n{startxref}\n%%EOF\n")));
    const TResolveReferenceHandler resolve = document.Store.OnResolveReference;
    document.Store.OnResolveReference = [](TPDFStructure*, std::int32_t,
                                           std::int32_t) -> TPDFObject* {
        throw std::bad_alloc();
    };
    EXPECT_THROW(document.GetObjectByNumber(3), std::bad_alloc);
    document.Store.OnResolveReference = resolve;
    TPDFObject* content = document.GetObjectByNumber(3);
    ASSERT_NE(content, nullptr);
    ASSERT_NE(content->AsStream(), nullptr);
    EXPECT_EQ(content->AsStream()->GetDecodedData(), "abc");
}

} // namespace
