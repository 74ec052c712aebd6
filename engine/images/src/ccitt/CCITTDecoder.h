// CCITT Group 3 (1-D and 2-D) and Group 4 fax decoding (ISO 32000-1 7.4.6, ITU-T T.4 / T.6).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vintrel {

// The /DecodeParms of a CCITTFaxDecode filter.
struct TCCITTParams
{
    int K = 0;
    bool EndOfLine = false;
    bool EncodedByteAlign = false;
    int Columns = 1728;
    int Rows = 0; // 0: as many rows as the data holds
    bool EndOfBlock = true;
    bool BlackIs1 = false;
    int DamagedRowsBeforeError = 0;
};

// The filter's output: rows of ceil(Columns / 8) bytes, first pixel in the high bit, 0 for
// black unless BlackIs1 (so a 1-bit DeviceGray image reads it as it stands). Damaged data
// keeps the rows decoded before the damage. Never throws for damaged data. Without Rows,
// `expectedRows` (the image's height) sizes the buffer up front; it does not limit the rows.
std::vector<std::uint8_t> DecodeCCITTFax(std::span<const std::uint8_t> data,
                                         const TCCITTParams& params, int expectedRows = 0);

} // namespace vintrel
