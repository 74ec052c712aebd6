// Opens arbitrary bytes with the full loader, loads every object and looks up every page with
// its size, boxes and rotation.
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"

#include <cstdint>
#include <string>

using namespace vintrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TPDFDocument document;
    if (!document.OpenFromString(std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    // Loading may register new objects (a missing catalog), so the count is taken first.
    const std::size_t objects = document.IndirectObjects.size();
    for (std::size_t k = 0; k < objects && k < document.IndirectObjects.size(); ++k)
        document.GetObject(document.IndirectObjects[k].get());
    TPDFPageTree& pages = *document.PageTree;
    const int total = pages.GetPageTotal();
    for (int page = 1; page <= total; ++page) {
        if (pages.FindPageDictionary(page) == nullptr)
            continue;
        pages.MakeCurrentPage(page);
        pages.MediaBoxWidth();
        pages.MediaBoxHeight();
        pages.BoxMeasure("TrimBox", 2);
        pages.CurrentPageRotation();
    }
    return 0;
}
