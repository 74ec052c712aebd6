// Rebuilding damaged files: arbitrary bytes, as they are and with a tail whose start offset is
// wrong (so the rebuild always runs over a file with a trailer), through both readers and
// their page lookups and facts.
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"
#include "vintrel/reader/SmartPDFInfo.h"
#include "vintrel/reader/SmartPDFReader.h"

#include <cstdint>
#include <string>

using namespace vintrel;

namespace {

void ReadFull(const std::string& bytes)
{
    TPDFDocument document;
    if (!document.OpenFromString(bytes))
        return;
    TPDFPageTree& pages = *document.PageTree;
    const int total = pages.GetPageTotal();
    for (int page = 1; page <= total; ++page) {
        pages.MakeCurrentPage(page);
        pages.MediaBoxWidth();
    }
}

void ReadSmart(const std::string& bytes)
{
    TSmartPDFMemorySource source(bytes);
    TSmartPDFReader reader(source);
    if (reader.State != TSmartPDFReader::StateReadable)
        return;
    TSmartPDFInfo info(reader);
    info.ReadInfoText("Title");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ReadFull(bytes);
    ReadSmart(bytes);
    const std::string tailed = bytes + "\ntrailer\n<< /Root 1 0 R /Size 9 >>\nstartxref\n1\n%%EOF\n";
    ReadFull(tailed);
    ReadSmart(tailed);
    return 0;
}
