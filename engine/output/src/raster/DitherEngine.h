// Error-diffusion engines that turn a 24-bit bitmap into black and white.
#pragma once

#include "raster/BitmapView.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vintrel {

class TDitherEngine
{
public:
    // Writes 1 (white) or 0 (black) per pixel into target, whose rows are targetStride bytes
    // apart and which has the source's size. Rows alternate direction (serpentine). Throws
    // EOutputError for an empty source or a target stride shorter than a row.
    void DitherToMonochrome(const TBitmapView& source, std::uint8_t* target,
                            std::ptrdiff_t targetStride) const;

protected:
    // Weights for the pixels -2..+2 along the row direction, in the current row (only the
    // ones ahead count), the next row and the row after it; the spread error is divided by
    // the divisor when it is taken up.
    using TKernel = std::array<std::array<int, 5>, 3>;
    TDitherEngine(const TKernel& kernel, int divisor) : FKernel(kernel), FDivisor(divisor) {}

private:
    TKernel FKernel;
    int FDivisor;
};

// Stucki's kernel over 42: 8 4 ahead in the row, 2 4 8 4 2 below, 1 2 4 2 1 two rows down.
class TStuckiDither : public TDitherEngine
{
public:
    TStuckiDither();
};

// No diffusion: every pixel is decided by its own luminance alone.
class TThresholdDither : public TDitherEngine
{
public:
    TThresholdDither();
};

} // namespace vintrel
