// A whole file through the facade as EMF and WMF: whatever the page holds, the files written
// must read back record by record (sizes and counts within their fields).
#include "MetafileWalker.h"

#include "vintrel/facade/Vintrel.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// The installed-font lookup keeps fontconfig's configuration for the whole process, by design;
// fontconfig's own allocations behind it are not ours to free, so LeakSanitizer is told to
// leave frames of that library alone (every other leak still fails).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vintrel::TVintrel facade;
    if (facade.OpenFromMemory(std::string_view(reinterpret_cast<const char*>(data), size)) != 1)
        return 0;
    // A small output budget: inputs that draw without end take its road, and stay quick.
    facade.SetMaxVectorOutput(1 << 16, 8 << 20);
    const int pages = std::min(facade.CountPages(), 2);
    std::string image;
    for (int page = 1; page <= pages; ++page) {
        for (vintrel::TOutputFormat format :
             {vintrel::TOutputFormat::WMF, vintrel::TOutputFormat::EMF}) {
            image.clear();
            facade.WritePageImage(9, page, image, format);
            if (image.empty())
                continue;
            std::string error;
            if (format == vintrel::TOutputFormat::EMF) {
                pagelight::test::TEMFFile file;
                error = pagelight::test::WalkEMF(image, file);
            } else {
                pagelight::test::TWMFFile file;
                error = pagelight::test::WalkWMF(image, file);
            }
            if (!error.empty()) {
                std::fprintf(stderr, "%s page %d: %s\n",
                             std::string(vintrel::OutputFormatName(format)).c_str(), page,
                             error.c_str());
                std::abort();
            }
        }
    }
    return 0;
}
