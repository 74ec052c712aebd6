// A whole file through the facade: open, then render the first pages at a low resolution.
#include "vintrel/facade/Vintrel.h"

#include <algorithm>
#include <cstdint>
#include <string>

// Text drawn with installed substitutes loads fontconfig's process-wide configuration, which is
// never freed; LeakSanitizer is told to leave frames of that library alone (every other leak
// still fails).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vintrel::TVintrel facade;
    if (facade.OpenFromMemory(std::string_view(reinterpret_cast<const char*>(data), size)) != 1)
        return 0;
    const int pages = std::min(facade.CountPages(), 3);
    std::string image;
    for (int page = 1; page <= pages; ++page) {
        image.clear();
        facade.WritePageImage(9, page, image, vintrel::TOutputFormat::PNG);
    }
    return 0;
}
