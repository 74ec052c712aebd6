// A whole file through the facade as EPS, with the file's own rules checked: every "q" has its
// "Q", comment lines hold printable ASCII only, and the file ends with "%%EOF".
#include "vintrel/facade/Vintrel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void CheckEPS(std::string_view eps)
{
    if (eps.empty())
        return;
    if (eps.substr(0, 25) != "%!PS-Adobe-3.0 EPSF-3.0\r\n" || eps.size() < 7 ||
        eps.substr(eps.size() - 7) != "%%EOF\r\n")
        std::abort();
    long depth = 0;
    std::size_t start = 0;
    while (start < eps.size()) {
        std::size_t end = eps.find("\r\n", start);
        if (end == std::string_view::npos)
            end = eps.size();
        const std::string_view line = eps.substr(start, end - start);
        if (line == "q")
            ++depth;
        else if (line == "Q" && --depth < 0)
            std::abort();
        if (line.substr(0, 2) == "%%" &&
            std::any_of(line.begin(), line.end(), [](char c) {
                return static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126;
            }))
            std::abort();
        start = end + 2;
    }
    if (depth != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vintrel::TVintrel facade;
    if (facade.OpenFromMemory(std::string_view(reinterpret_cast<const char*>(data), size)) != 1)
        return 0;
    // A small output budget: inputs that draw without end take its road, and stay quick.
    facade.SetMaxVectorOutput(1 << 16, 8 << 20);
    const int pages = std::min(facade.CountPages(), 3);
    std::string eps;
    for (int page = 1; page <= pages; ++page) {
        eps.clear();
        facade.WritePageImage(72, page, eps, vintrel::TOutputFormat::EPS);
        CheckEPS(eps);
    }
    return 0;
}
