// Runs the fax decoder over arbitrary data. The first five bytes pick the parameters: coding
// and flags, columns (16 bits), rows and the damaged-row tolerance; the rest is the data.
#include "ccitt/CCITTDecoder.h"

#include <cstdint>
#include <span>

using namespace vintrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    TCCITTParams params;
    const std::uint8_t mode = data[0];
    const int coding = mode & 3;
    params.K = coding == 0 ? -1 : coding == 1 ? 0 : 1 + ((mode >> 2) & 3);
    params.EncodedByteAlign = (mode & 0x10) != 0;
    params.BlackIs1 = (mode & 0x20) != 0;
    params.EndOfLine = (mode & 0x40) != 0;
    params.EndOfBlock = (mode & 0x80) != 0;
    const int columns = (data[1] << 8) | data[2];
    // Values near the top reach the pixel budget and negative widths.
    params.Columns = columns >= 0xFF00 ? static_cast<int>((columns & 0x7F) * 0x01000000 - 0x40000000) : columns;
    params.Rows = data[3];
    params.DamagedRowsBeforeError = data[4] & 0x0F;
    const auto out = DecodeCCITTFax(std::span<const std::uint8_t>(data + 5, size - 5), params);
    // Touch the output so that a wrong size shows under the sanitizers.
    volatile std::uint8_t sink = 0;
    if (!out.empty())
        sink = static_cast<std::uint8_t>(out.front() ^ out.back());
    (void)sink;
    return 0;
}
