// Runs the JBIG2 decoder over arbitrary data. The first byte picks where the data splits into
// globals and image data (0: no globals); the rest is the data.
#include "jbig2/JBIG2Decoder.h"

#include <cstdint>
#include <span>

using namespace vintrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    // The split is a fraction of the data (in 256ths), so it stays meaningful as inputs grow.
    const std::size_t split = rest.size() * data[0] / 256;
    TJBIG2Page page;
    // A small budget keeps every run fast; the bound logic is the one of the default budget.
    const bool ok = DecodeJBIG2(rest.subspan(split), rest.first(split), page, std::uint64_t{1} << 20);
    // Touch the output so that a wrong size shows under the sanitizers.
    volatile std::uint8_t sink = 0;
    if (ok && !page.Data.empty())
        sink = static_cast<std::uint8_t>(page.Data.front() ^ page.Data.back());
    (void)sink;
    return 0;
}
