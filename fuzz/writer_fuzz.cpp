// Opens arbitrary bytes through the facade, keeps a page selection (which imports the pages
// into a new document, writes it and reads it back), writes the result again and reopens it.
#include "vintrel/facade/Vintrel.h"

#include <cstdint>
#include <string>
#include <string_view>

using namespace vintrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TVintrel engine;
    if (engine.OpenFromMemory(bytes) != 1)
        return 0;
    const int count = engine.CountPages();
    if (count <= 0)
        return 0;
    // Odd pages from the first, so that some pages are left out and references to them are
    // rewritten.
    std::string selection;
    for (int page = 1; page <= count && page <= 64; page += 2)
        selection += std::to_string(page) + ",";
    if (engine.KeepPageSelection(selection) != 1)
        return 0;
    engine.GoToPage(1);
    engine.FlattenPageGeometry(0);
    const std::string written = engine.StoreToMemory();
    TVintrel again;
    if (!written.empty() && again.OpenFromMemory(written) == 1)
        again.CountPages();
    return 0;
}
