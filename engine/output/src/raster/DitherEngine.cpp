/*
 * Serpentine error diffusion to one byte per pixel (1 white, 0 black); each subclass supplies only
 * a kernel and a divisor. Error is kept per colour channel in three rotating rows: the current row
 * and the two below it. Each pixel takes up its stored error and is classed by weighted luminance.
 * It then spreads each channel's remaining error forward through the kernel, mirrored on odd rows.
 */
#include "raster/DitherEngine.h"

#include "vintrel/output/OutputError.h"

#include <algorithm>
#include <vector>

namespace vintrel {

// The weights sum to 12 + 20 + 10 = 42, the divisor, so each pixel's error is passed on in full
// before rounding.
TStuckiDither::TStuckiDither()
    : TDitherEngine({{{0, 0, 0, 8, 4}, {2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}}}, 42)
{
}

// An all-zero kernel adds nothing to any row, so the error taken up is always 0.
TThresholdDither::TThresholdDither() : TDitherEngine({}, 1) {}

void TDitherEngine::DitherToMonochrome(const TBitmapView& source, std::uint8_t* target,
                                       std::ptrdiff_t targetStride) const
{
    CheckBitmapView(source);
    if (target == nullptr || targetStride < source.Width)
        throw EOutputError("dither target smaller than the source");
    const int width = source.Width;
    // Three rows of per-channel errors with two cells of margin on each side, so the kernel
    // never needs a bounds check; rows rotate after each image row.
    constexpr int Margin = 2;
    const std::size_t rowCells = (static_cast<std::size_t>(width) + 2 * Margin) * 3;
    std::vector<int> errors(rowCells * 3, 0);
    int* rows[3] = {errors.data(), errors.data() + rowCells, errors.data() + 2 * rowCells};
    // Half the divisor is added before dividing: with 42, a stored 63 becomes (63 + 21) / 42 = 2.
    const int rounding = FDivisor / 2;

    for (int y = 0; y < source.Height; ++y) {
        const std::uint8_t* from = source.Row(y);
        std::uint8_t* to = target + static_cast<std::ptrdiff_t>(y) * targetStride;
        const bool forward = y % 2 == 0;
        // step mirrors the kernel's offsets on odd rows, so error always flows ahead of the scan
        // direction.
        const int step = forward ? 1 : -1;
        for (int i = 0; i < width; ++i) {
            const int x = forward ? i : width - 1 - i;
            const std::uint32_t pixel = LoadPixel(from, x);
            // Three ints per cell, one per channel; because of the two-cell margin, x = 0 maps to
            // cell 6.
            const std::ptrdiff_t cell = static_cast<std::ptrdiff_t>(x + Margin) * 3;
            int value[3] = {PixelRed(pixel), PixelGreen(pixel), PixelBlue(pixel)};
            for (int c = 0; c < 3; ++c)
                value[c] = std::clamp(value[c] + (rows[0][cell + c] + rounding) / FDivisor, 0, 255);
            // Weights 77, 150, 29 sum to 256, so 127 * 256 is the middle grey.
            const bool white = value[0] * 77 + value[1] * 150 + value[2] * 29 > 127 * 256;
            to[x] = white ? 1 : 0;
            const int output = white ? 255 : 0;
            for (int c = 0; c < 3; ++c) {
                const int error = value[c] - output;
                if (error == 0)
                    continue;
                for (std::size_t r = 0; r < 3; ++r) {
                    for (int k = 0; k < 5; ++k) {
                        const int weight = FKernel[r][static_cast<std::size_t>(k)];
                        if (weight != 0)
                            rows[r][cell + (k - 2) * step * 3 + c] += weight * error;
                    }
                }
            }
        }
        // The row just finished is cleared and reused as the row two below; the two lower rows
        // move up.
        int* finished = rows[0];
        std::fill(finished, finished + rowCells, 0);
        rows[0] = rows[1];
        rows[1] = rows[2];
        rows[2] = finished;
    }
}

} // namespace vintrel
