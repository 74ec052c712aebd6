/*
 * Evaluates a sampled function: each input is mapped from its Domain interval through Encode onto
 * a grid of samples, neighbouring samples are blended multilinearly, and the blend is mapped
 * through Decode to each output. Samples are packed MSB-first at FBitsPerSample bits each, with
 * every grid point's outputs stored together and the first input varying fastest. Calculate reads
 * samples through Sample and fails only when an input's Domain interval does not satisfy hi > lo.
 */
#include "vintrel/render/PDFFunction.h"

#include "vintrel/render/Color.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace vintrel {

namespace {

// Multilinear interpolation touches 2^k samples for k inputs that fall between samples; past
// this many such inputs the rest take the nearest sample, which keeps one evaluation bounded
// (4096 corners) whatever the function's input count.
constexpr std::size_t MaxInterpolatedInputs = 12;

} // namespace

TPDFType0Function::TPDFType0Function(std::vector<double> domain, std::vector<double> range,
                                     std::vector<int> size, int bitsPerSample,
                                     std::vector<double> encode, std::vector<double> decode,
                                     std::string data)
    // range is copied, not moved: the output count reads it in the same argument list.
    : TPDFFunction(std::move(domain), range, static_cast<int>(range.size() / 2)),
      FSize(std::move(size)), FBitsPerSample(bitsPerSample), FEncode(std::move(encode)),
      FDecode(std::move(decode)), FData(std::move(data))
{
}

// Reads the bytes that the sample's bits touch as one big-endian value, shifts off the bits after
// it and masks off those before it. With 4 bits per sample, sample 2 starts at bit 8, so one byte
// is read and shifted right by 4, giving its high nibble; with 12 bits, sample 1 starts at bit 12
// and keeps the low nibble of byte 1 above all of byte 2.
double TPDFType0Function::Sample(std::size_t sampleIndex) const noexcept
{
    const auto bits = static_cast<std::uint64_t>(FBitsPerSample);
    const std::uint64_t bitPos = static_cast<std::uint64_t>(sampleIndex) * bits;
    const auto first = static_cast<std::size_t>(bitPos / 8);
    const std::uint64_t span = bitPos % 8 + bits;
    const std::uint64_t byteCount = (span + 7) / 8;
    std::uint64_t acc = 0;
    for (std::uint64_t i = 0; i < byteCount; ++i) {
        const std::size_t at = first + static_cast<std::size_t>(i);
        // The table was checked against the data length at build time; this is belt and braces.
        const auto byte = at < FData.size() ? static_cast<unsigned char>(FData[at]) : 0U;
        acc = (acc << 8) | byte;
    }
    acc >>= byteCount * 8 - span;
    acc &= (std::uint64_t{1} << bits) - 1;
    return static_cast<double>(acc);
}

bool TPDFType0Function::Calculate(const double* inputs, double* outputs) const
{
    const auto inputCount = static_cast<std::size_t>(InputCount());
    const auto outputCount = static_cast<std::size_t>(OutputCount());
    const std::vector<double>& domain = Domain();
    std::size_t baseIndex = 0;
    std::size_t stride = 1;
    std::array<std::size_t, MaxInterpolatedInputs> cornerStride{};
    std::array<double, MaxInterpolatedInputs> fraction{};
    std::size_t interpolated = 0;
    for (std::size_t i = 0; i < inputCount; ++i) {
        const double lo = domain[2 * i];
        const double hi = domain[2 * i + 1];
        // A zero-width Domain gives no encoding slope (ISO 32000-1 7.10.2 divides by it).
        if (!(hi > lo))
            return false;
        const double e0 = FEncode[2 * i];
        const double e1 = FEncode[2 * i + 1];
        const int size = FSize[i];
        const double encoded = ClampUnit(e0 + (inputs[i] - lo) * (e1 - e0) / (hi - lo), 0.0,
                                         static_cast<double>(size - 1));
        auto index = static_cast<std::size_t>(std::floor(encoded));
        double fractionPart = encoded - std::floor(encoded);
        // The top sample has no upper neighbour: with Size 5, an encoded 4.0 gives index 4, so the
        // index is pinned and the fraction dropped, keeping every corner inside the grid.
        if (index + 1 >= static_cast<std::size_t>(size)) {
            index = static_cast<std::size_t>(size - 1);
            fractionPart = 0;
        }
        if (fractionPart > 0 && interpolated < MaxInterpolatedInputs) {
            cornerStride[interpolated] = stride;
            fraction[interpolated] = fractionPart;
            ++interpolated;
        } else if (fractionPart >= 0.5) {
            ++index;
        }
        baseIndex += index * stride;
        stride *= static_cast<std::size_t>(size);
    }
    std::array<double, MaxFunctionOutputs> sum{};
    const std::size_t corners = std::size_t{1} << interpolated;
    // Bit d of corner picks the upper or lower neighbour along the d-th interpolated input, and
    // the weights sum to 1: fractions 0.25 and 0.5 give corner weights 0.375, 0.125, 0.375 and
    // 0.125.
    for (std::size_t corner = 0; corner < corners; ++corner) {
        double weight = 1;
        std::size_t index = baseIndex;
        for (std::size_t d = 0; d < interpolated; ++d) {
            if ((corner >> d) & 1U) {
                weight *= fraction[d];
                index += cornerStride[d];
            } else {
                weight *= 1 - fraction[d];
            }
        }
        for (std::size_t k = 0; k < outputCount; ++k)
            sum[k] += weight * Sample(index * outputCount + k);
    }
    // Decode maps 0..2^bits-1 linearly onto d0..d1, so with 8 bits a sum of 255 yields d1 and 0
    // yields d0.
    const double maxSample = std::ldexp(1.0, FBitsPerSample) - 1;
    for (std::size_t k = 0; k < outputCount; ++k) {
        const double d0 = FDecode[2 * k];
        const double d1 = FDecode[2 * k + 1];
        outputs[k] = d0 + sum[k] * (d1 - d0) / maxSample;
    }
    return true;
}

} // namespace vintrel
