// JBIG2 decoding of embedded streams (ISO 32000-1 7.4.7, ITU-T T.88).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vintrel {

struct TJBIG2Page
{
    int Width = 0;
    int Height = 0;
    // Rows of ceil(Width / 8) bytes, first pixel in the high bit, as the JBIG2Decode filter
    // hands them on: 0 for black, so a 1-bit DeviceGray image reads them as they stand.
    std::vector<std::uint8_t> Data;
};

// Decodes the first page of an embedded JBIG2 stream with its optional /JBIG2Globals data.
// Returns false (and an empty page) for data that cannot be decoded; never throws for
// damaged data.
bool DecodeJBIG2(std::span<const std::uint8_t> data, std::span<const std::uint8_t> globals,
                 TJBIG2Page& page);
// The same with a pixel budget below the default 2^28 pixels for pages, regions and symbol
// sets (fuzzing uses a small one to keep every run fast).
bool DecodeJBIG2(std::span<const std::uint8_t> data, std::span<const std::uint8_t> globals,
                 TJBIG2Page& page, std::uint64_t pixelBudget);

} // namespace vintrel
