// Sample expansion and colour conversion of images (ISO 32000-1 8.9.3 to 8.9.6).
#include "ImageInternal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace vintrel {

namespace {

constexpr std::uint32_t Opaque = 0xFF000000u;

inline std::uint32_t Word(TColor color) noexcept
{
    return (static_cast<std::uint32_t>(ColorRed(color)) << 16) |
           (static_cast<std::uint32_t>(ColorGreen(color)) << 8) | ColorBlue(color);
}

// Raw sample values of one row, `count` of them.
void UnpackRow(const std::uint8_t* row, std::size_t count, int bits, std::uint16_t* out) noexcept
{
    switch (bits) {
    case 8:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = row[i];
        break;
    case 16:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<std::uint16_t>((row[2 * i] << 8) | row[2 * i + 1]);
        break;
    default: {
        const unsigned mask = (1u << bits) - 1u;
        std::size_t bit = 0;
        for (std::size_t i = 0; i < count; ++i, bit += static_cast<std::size_t>(bits)) {
            const unsigned byte = row[bit >> 3];
            const unsigned shift = 8u - static_cast<unsigned>(bits) - (bit & 7u);
            out[i] = static_cast<std::uint16_t>((byte >> shift) & mask);
        }
        break;
    }
    }
}

// How the samples of one image become pixels: chosen once per image.
enum class TConvertKind { Table, RGB, CMYK, Generic };

} // namespace

int TSampleImage::RowsPresent() const noexcept
{
    const std::int64_t rowBytes = RowBytes();
    if (rowBytes <= 0 || Height <= 0)
        return 0;
    const std::int64_t rows = (static_cast<std::int64_t>(Data.size()) + rowBytes - 1) / rowBytes;
    return static_cast<int>(std::min<std::int64_t>(rows, Height));
}

bool WithinImageBudget(std::int64_t width, std::int64_t height) noexcept
{
    if (width <= 0 || height <= 0 || width > TPDFBitmap::MaxSide || height > TPDFBitmap::MaxSide)
        return false;
    const std::int64_t pixels = width * height;
    return pixels <= MaxImagePixels && pixels * 4 <= MaxImageDecodedBytes;
}

std::size_t TPDFDecodedImage::Bytes() const noexcept
{
    if (!Picture)
        return 0;
    return static_cast<std::size_t>(Picture->Stride()) *
           static_cast<std::size_t>(Picture->Height());
}

std::unique_ptr<TPDFBitmap> ConvertSamples(const TSampleImage& samples, TPDFColorSpace& space,
                                           TPDFSimpleColorManager& manager,
                                           const TDecodeRanges& decode,
                                           std::span<const int> colorKey)
{
    const int rows = samples.RowsPresent();
    const int n = samples.Components;
    if (rows <= 0 || n <= 0 || n > MaxColorComponents || samples.Width <= 0)
        return {};
    const bool keyed = colorKey.size() >= static_cast<std::size_t>(2 * n);
    auto bitmap = std::make_unique<TPDFBitmap>(
        samples.Width, rows, keyed ? TPDFPixelFormat::ARGB32 : TPDFPixelFormat::RGB24);

    // Sixteen-bit samples are converted at eight bits of precision (their high byte); the key
    // still compares the full values.
    const int lutBits = std::min(samples.Bits, 8);
    const int lutSize = 1 << lutBits;
    const double lutMax = lutSize - 1;
    const int shift = samples.Bits == 16 ? 8 : 0;

    const TPDFColorFamily family = space.Family();
    const bool deviceLike = dynamic_cast<TPDFDeviceColorSpace*>(&space) != nullptr;
    TConvertKind kind = TConvertKind::Generic;
    if (n == 1)
        kind = TConvertKind::Table;
    else if (deviceLike && n == 3)
        kind = TConvertKind::RGB;
    else if (deviceLike && n == 4 && (family == TPDFColorFamily::DeviceCMYK ||
                                      family == TPDFColorFamily::ICCBased))
        kind = TConvertKind::CMYK;
    if (space.ComponentCount() != n)
        kind = n == 1 ? TConvertKind::Table : TConvertKind::Generic;

    // Decoded component values of every raw value: the Decode mapping done once per image.
    std::vector<double> decoded(static_cast<std::size_t>(n * lutSize));
    for (int c = 0; c < n; ++c) {
        const double lo = decode.Min[static_cast<std::size_t>(c)];
        const double hi = decode.Max[static_cast<std::size_t>(c)];
        for (int v = 0; v < lutSize; ++v)
            decoded[static_cast<std::size_t>(c * lutSize + v)] = lo + v * (hi - lo) / lutMax;
    }
    std::array<std::uint32_t, 256> table{};
    std::array<std::uint8_t, MaxColorComponents * 256> bytes{};
    if (kind == TConvertKind::Table) {
        for (int v = 0; v < lutSize; ++v) {
            const double value = decoded[static_cast<std::size_t>(v)];
            table[static_cast<std::size_t>(v)] =
                Word(space.ToColor(std::span<const double>(&value, 1)));
        }
    } else if (kind == TConvertKind::RGB || kind == TConvertKind::CMYK) {
        for (std::size_t i = 0; i < decoded.size(); ++i)
            bytes[i] = UnitToByte(decoded[i]);
    }

    const std::size_t count = static_cast<std::size_t>(samples.Width) * static_cast<std::size_t>(n);
    std::vector<std::uint16_t> raw(count);
    std::vector<std::uint8_t> lastRow; // padding for a short final row
    const std::int64_t rowBytes = samples.RowBytes();
    std::array<double, MaxColorComponents> values{};
    std::array<std::uint16_t, MaxColorComponents> previous{};
    bool havePrevious = false;
    std::uint32_t previousWord = 0;

    std::uint8_t* out = bitmap->MutableData();
    for (int y = 0; y < rows; ++y) {
        const std::int64_t offset = rowBytes * y;
        const auto* row = reinterpret_cast<const std::uint8_t*>(samples.Data.data()) + offset;
        if (offset + rowBytes > static_cast<std::int64_t>(samples.Data.size())) {
            // The last row was cut short: its missing samples read as 0.
            lastRow.assign(static_cast<std::size_t>(rowBytes), 0);
            std::memcpy(lastRow.data(), row, samples.Data.size() - static_cast<std::size_t>(offset));
            row = lastRow.data();
        }
        UnpackRow(row, count, samples.Bits, raw.data());
        auto* pixels = reinterpret_cast<std::uint32_t*>(out + bitmap->Stride() * y);
        const std::uint16_t* s = raw.data();
        for (int x = 0; x < samples.Width; ++x, s += n) {
            std::uint32_t word = 0;
            switch (kind) {
            case TConvertKind::Table:
                word = table[s[0] >> shift];
                break;
            case TConvertKind::RGB:
                word = (static_cast<std::uint32_t>(bytes[s[0] >> shift]) << 16) |
                       (static_cast<std::uint32_t>(bytes[static_cast<std::size_t>(lutSize) +
                                                         (s[1] >> shift)])
                        << 8) |
                       bytes[static_cast<std::size_t>(2 * lutSize) + (s[2] >> shift)];
                break;
            case TConvertKind::CMYK:
            case TConvertKind::Generic: {
                // Neighbouring pixels often repeat: convert only when the samples change.
                if (havePrevious && std::equal(s, s + n, previous.begin())) {
                    word = previousWord;
                    break;
                }
                if (kind == TConvertKind::CMYK) {
                    const std::size_t l = static_cast<std::size_t>(lutSize);
                    const TPDFRGB rgb = manager.CMYKToRGB(
                        bytes[s[0] >> shift] / 255.0, bytes[l + (s[1] >> shift)] / 255.0,
                        bytes[2 * l + (s[2] >> shift)] / 255.0,
                        bytes[3 * l + (s[3] >> shift)] / 255.0);
                    word = Word(manager.RGBToColor(rgb));
                } else {
                    for (int c = 0; c < n; ++c)
                        values[static_cast<std::size_t>(c)] =
                            decoded[static_cast<std::size_t>(c * lutSize + (s[c] >> shift))];
                    word = Word(space.ToColor(
                        std::span<const double>(values.data(), static_cast<std::size_t>(n))));
                }
                std::copy(s, s + n, previous.begin());
                havePrevious = true;
                previousWord = word;
                break;
            }
            }
            if (keyed) {
                bool inside = true;
                for (int c = 0; c < n && inside; ++c)
                    inside = s[c] >= colorKey[static_cast<std::size_t>(2 * c)] &&
                             s[c] <= colorKey[static_cast<std::size_t>(2 * c + 1)];
                word = inside ? 0 : (word | Opaque);
            }
            pixels[x] = word;
        }
    }
    return bitmap;
}

std::vector<std::uint8_t> StencilCoverage(const TSampleImage& samples, bool decodeInverted)
{
    const int rows = samples.RowsPresent();
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(samples.Width) *
                                       static_cast<std::size_t>(samples.Height));
    const std::int64_t rowBytes = samples.RowBytes();
    const unsigned paint = decodeInverted ? 1u : 0u;
    for (int y = 0; y < rows; ++y) {
        const std::int64_t offset = rowBytes * y;
        const auto* row = reinterpret_cast<const std::uint8_t*>(samples.Data.data()) + offset;
        const std::int64_t available =
            std::min<std::int64_t>(rowBytes, static_cast<std::int64_t>(samples.Data.size()) - offset);
        std::uint8_t* out = coverage.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(samples.Width);
        for (int x = 0; x < samples.Width; ++x) {
            const std::int64_t at = x >> 3;
            const unsigned bit = at < available ? (row[at] >> (7 - (x & 7))) & 1u : 0u;
            out[x] = bit == paint ? 255 : 0;
        }
    }
    return coverage;
}

std::vector<std::uint8_t> GrayLevels(const TSampleImage& samples, double decodeMin,
                                     double decodeMax)
{
    const int rows = samples.RowsPresent();
    const std::size_t width = static_cast<std::size_t>(samples.Width);
    std::vector<std::uint8_t> levels(width * static_cast<std::size_t>(samples.Height));
    const int lutBits = std::min(samples.Bits, 8);
    const int lutSize = 1 << lutBits;
    std::array<std::uint8_t, 256> table{};
    for (int v = 0; v < lutSize; ++v)
        table[static_cast<std::size_t>(v)] =
            UnitToByte(decodeMin + v * (decodeMax - decodeMin) / (lutSize - 1));
    const int shift = samples.Bits == 16 ? 8 : 0;
    std::vector<std::uint16_t> raw(width);
    std::vector<std::uint8_t> lastRow;
    const std::int64_t rowBytes = samples.RowBytes();
    for (int y = 0; y < rows; ++y) {
        const std::int64_t offset = rowBytes * y;
        const auto* row = reinterpret_cast<const std::uint8_t*>(samples.Data.data()) + offset;
        if (offset + rowBytes > static_cast<std::int64_t>(samples.Data.size())) {
            lastRow.assign(static_cast<std::size_t>(rowBytes), 0);
            std::memcpy(lastRow.data(), row, samples.Data.size() - static_cast<std::size_t>(offset));
            row = lastRow.data();
        }
        UnpackRow(row, width, samples.Bits, raw.data());
        std::uint8_t* out = levels.data() + static_cast<std::size_t>(y) * width;
        for (std::size_t x = 0; x < width; ++x)
            out[x] = table[static_cast<std::size_t>(raw[x] >> shift)];
    }
    return levels;
}

std::unique_ptr<TPDFBitmap> AttachAlpha(const TPDFBitmap& picture, int pictureHeight,
                                        const TAlphaPlane& alpha,
                                        const std::optional<TColor>& matte)
{
    const int width = std::max(picture.Width(), alpha.Width);
    const int height = std::max(pictureHeight, alpha.Height);
    if (!WithinImageBudget(width, height) || alpha.Width <= 0 || alpha.Height <= 0)
        return {};
    auto result = std::make_unique<TPDFBitmap>(width, height, TPDFPixelFormat::ARGB32);
    std::vector<int> pictureX(static_cast<std::size_t>(width));
    std::vector<int> alphaX(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        pictureX[static_cast<std::size_t>(x)] =
            static_cast<int>(std::int64_t{x} * picture.Width() / width);
        alphaX[static_cast<std::size_t>(x)] = static_cast<int>(std::int64_t{x} * alpha.Width / width);
    }
    const std::uint8_t* source = picture.Data();
    std::uint8_t* out = result->MutableData();
    const int mr = matte ? ColorRed(*matte) : 0;
    const int mg = matte ? ColorGreen(*matte) : 0;
    const int mb = matte ? ColorBlue(*matte) : 0;
    for (int y = 0; y < height; ++y) {
        const int py = static_cast<int>(std::int64_t{y} * pictureHeight / height);
        const int ay = static_cast<int>(std::int64_t{y} * alpha.Height / height);
        auto* row = reinterpret_cast<std::uint32_t*>(out + result->Stride() * y);
        // Rows the picture's data did not reach stay transparent.
        if (py >= picture.Height())
            continue;
        const auto* src = reinterpret_cast<const std::uint32_t*>(source + picture.Stride() * py);
        const std::uint8_t* a =
            alpha.Values.data() + static_cast<std::size_t>(ay) * static_cast<std::size_t>(alpha.Width);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = src[pictureX[static_cast<std::size_t>(x)]];
            const unsigned al = a[alphaX[static_cast<std::size_t>(x)]];
            int r = static_cast<int>((p >> 16) & 0xFF);
            int g = static_cast<int>((p >> 8) & 0xFF);
            int b = static_cast<int>(p & 0xFF);
            if (al == 0) {
                row[x] = 0;
                continue;
            }
            if (matte && al < 255) {
                // c = m + (c' - m) / a
                const auto unblend = [al](int c, int m) {
                    const int v = m + (c - m) * 255 / static_cast<int>(al);
                    return std::clamp(v, 0, 255);
                };
                r = unblend(r, mr);
                g = unblend(g, mg);
                b = unblend(b, mb);
            }
            const auto pre = [al](int c) {
                return static_cast<std::uint32_t>((c * static_cast<int>(al) + 127) / 255);
            };
            row[x] = (static_cast<std::uint32_t>(al) << 24) | (pre(r) << 16) | (pre(g) << 8) | pre(b);
        }
    }
    return result;
}

std::unique_ptr<TPDFBitmap> CoverageBitmap(const TAlphaPlane& coverage)
{
    if (!WithinImageBudget(coverage.Width, coverage.Height))
        return {};
    auto result =
        std::make_unique<TPDFBitmap>(coverage.Width, coverage.Height, TPDFPixelFormat::A8);
    std::uint8_t* out = result->MutableData();
    const auto width = static_cast<std::size_t>(coverage.Width);
    for (int y = 0; y < coverage.Height; ++y) {
        std::memcpy(out + static_cast<std::ptrdiff_t>(result->Stride()) * y,
                    coverage.Values.data() + static_cast<std::size_t>(y) * width, width);
    }
    return result;
}

} // namespace vintrel
