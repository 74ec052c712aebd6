// The fax row decoder shared by the CCITTFaxDecode filter and JBIG2's MMR-coded bitmaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vintrel {

// Decodes up to `height` rows of T.6 (Group 4) data, `width` pixels each, into `out`
// (`stride` bytes a row, 1 bits for black, first pixel in the high bit; the caller zero-fills
// it). Stops early at an end-of-facsimile-block or at damage, keeping the rows decoded before.
// Returns the number of input bits consumed (an end-of-block code included).
struct TMMRResult
{
    std::size_t BitsUsed = 0;
    int Rows = 0;
    bool Damaged = false;
};
TMMRResult DecodeMMRRows(std::span<const std::uint8_t> data, int width, int height,
                         std::uint8_t* out, std::size_t stride);

} // namespace vintrel
