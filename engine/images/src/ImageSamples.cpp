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

// Adds one row of pixel words to the per-column red, green and blue sums of blocks `fx` wide.
void GatherRow(const std::vector<std::uint32_t>& words, int fx, std::vector<std::uint32_t>& sums)
{
    std::size_t column = 0;
    int left = fx;
    for (const std::uint32_t word : words) {
        std::uint32_t* sum = sums.data() + 3 * column;
        sum[0] += (word >> 16) & 0xFFu;
        sum[1] += (word >> 8) & 0xFFu;
        sum[2] += word & 0xFFu;
        if (--left == 0) {
            ++column;
            left = fx;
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

bool WithinSampleBudget(std::int64_t width, std::int64_t height) noexcept
{
    // Samples may be wider or taller than a surface may be: pictures and masks are reduced to
    // the size they are drawn at while they are built, and those surfaces are checked then.
    if (width <= 0 || height <= 0 || width > MaxSampleSide || height > MaxSampleSide)
        return false;
    const std::int64_t pixels = width * height;
    return pixels <= MaxImagePixels && pixels * 4 <= MaxImageDecodedBytes;
}

std::size_t TPDFDecodedImage::Bytes() const noexcept
{
    if (!Picture)
        return 0;
    std::size_t bytes =
        static_cast<std::size_t>(Picture->Stride()) * static_cast<std::size_t>(Picture->Height());
    if (Mask)
        bytes +=
            static_cast<std::size_t>(Mask->Stride()) * static_cast<std::size_t>(Mask->Height());
    return bytes;
}

TReduction ReductionFor(int width, int height, double targetWidth, double targetHeight) noexcept
{
    // The picture keeps at least four times the pixels it is drawn with, so that the canvas's
    // filter still does most of the reduction: two box steps in a row (this and Cairo's) would
    // thicken fine scanned text (a keep of 2 moved a 300 dpi JBIG2 page at 72 dpi visibly away
    // from the references). A factor beyond the bound gains nothing a sound page needs.
    constexpr int MaxFactor = 64;
    const auto factor = [](int size, double target) {
        if (!(target > 0) || !std::isfinite(target))
            return 1;
        const double f = std::floor(size / (4 * target));
        return f >= 2 ? static_cast<int>(std::min<double>(f, MaxFactor)) : 1;
    };
    // Both sides or neither: a picture drawn edge-on (one side thin) keeps its detail.
    TReduction r{factor(width, targetWidth), factor(height, targetHeight)};
    if (r.X == 1 || r.Y == 1)
        return {};
    return r;
}

bool EightBitSamplesUnchanged(TPDFColorSpace& space)
{
    const int n = space.ComponentCount();
    if (n != 1 && n != 3)
        return false;
    for (int c = 0; c < n; ++c) {
        const auto [lo, hi] = space.DefaultDecode(c, 8);
        if (lo != 0.0 || hi != 1.0)
            return false;
    }
    // The values below are those ConvertSamples computes for a Decode of [0 1].
    if (n == 3) {
        if (dynamic_cast<TPDFDeviceColorSpace*>(&space) == nullptr)
            return false;
        for (int v = 0; v < 256; ++v) {
            if (UnitToByte(v / 255.0) != v)
                return false;
        }
        return true;
    }
    for (int v = 0; v < 256; ++v) {
        const double value = v / 255.0;
        if (Word(space.ToColor(std::span<const double>(&value, 1))) !=
            static_cast<std::uint32_t>(v) * 0x010101u)
            return false;
    }
    return true;
}

std::unique_ptr<TPDFBitmap> ConvertSamples(const TSampleImage& samples, TPDFColorSpace& space,
                                           TPDFSimpleColorManager& manager,
                                           const TDecodeRanges& decode,
                                           std::span<const int> colorKey, TReduction reduction,
                                           bool grayAllowed)
{
    const int rows = samples.RowsPresent();
    const int n = samples.Components;
    if (rows <= 0 || n <= 0 || n > MaxColorComponents || samples.Width <= 0)
        return {};
    const bool keyed = colorKey.size() >= static_cast<std::size_t>(2 * n);
    // Keyed pictures stay at full size: averaging would blend the key's holes into colours.
    const int fx = keyed ? 1 : std::max(1, reduction.X);
    const int fy = keyed ? 1 : std::max(1, reduction.Y);
    const bool reducing = fx > 1 || fy > 1;
    const int outWidth = (samples.Width + fx - 1) / fx;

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
    else if (deviceLike && n == 4 &&
             (family == TPDFColorFamily::DeviceCMYK || family == TPDFColorFamily::ICCBased))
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
    bool gray = grayAllowed && !keyed && kind == TConvertKind::Table;
    for (int v = 0; gray && v < lutSize; ++v) {
        const std::uint32_t word = table[static_cast<std::size_t>(v)];
        gray = ((word >> 16) & 0xFF) == (word & 0xFF) && ((word >> 8) & 0xFF) == (word & 0xFF);
    }
    auto bitmap = std::make_unique<TPDFBitmap>(outWidth, (rows + fy - 1) / fy,
                                               keyed  ? TPDFPixelFormat::ARGB32
                                               : gray ? TPDFPixelFormat::A8
                                                      : TPDFPixelFormat::RGB24);
    // Per output column: red, green and blue sums of the block being gathered.
    std::vector<std::uint32_t> sums(reducing ? static_cast<std::size_t>(3 * outWidth) : 0);
    // Rows are converted here first when they are reduced or narrowed to grey bytes.
    std::vector<std::uint32_t> rowWords(reducing || gray ? static_cast<std::size_t>(samples.Width)
                                                         : 0);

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
            std::memcpy(lastRow.data(), row,
                        samples.Data.size() - static_cast<std::size_t>(offset));
            row = lastRow.data();
        }
        UnpackRow(row, count, samples.Bits, raw.data());
        // One-component pictures being reduced (large scans drawn small) go from the table
        // straight into the block sums, without a row of pixels in between.
        const bool direct = reducing && kind == TConvertKind::Table && !keyed;
        for (int x0 = 0; direct && x0 < samples.Width; x0 += fx) {
            const int end = std::min(samples.Width, x0 + fx);
            std::uint32_t red = 0, green = 0, blue = 0;
            for (int x = x0; x < end; ++x) {
                const std::uint32_t word =
                    table[static_cast<std::size_t>(raw[static_cast<std::size_t>(x)] >> shift)];
                red += (word >> 16) & 0xFFu;
                green += (word >> 8) & 0xFFu;
                blue += word & 0xFFu;
            }
            std::uint32_t* sum = sums.data() + 3 * static_cast<std::size_t>(x0 / fx);
            sum[0] += red;
            sum[1] += green;
            sum[2] += blue;
        }
        auto* pixels = reducing || gray
                           ? rowWords.data()
                           : reinterpret_cast<std::uint32_t*>(out + bitmap->Stride() * y);
        const std::uint16_t* s = raw.data();
        for (int x = 0; !direct && x < samples.Width; ++x, s += n) {
            std::uint32_t word = 0;
            switch (kind) {
            case TConvertKind::Table:
                word = table[s[0] >> shift];
                break;
            case TConvertKind::RGB:
                word = (static_cast<std::uint32_t>(bytes[s[0] >> shift]) << 16) |
                       (static_cast<std::uint32_t>(
                            bytes[static_cast<std::size_t>(lutSize) + (s[1] >> shift)])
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
                    const TPDFRGB rgb = manager.CMYKToRGB(bytes[s[0] >> shift] / 255.0,
                                                          bytes[l + (s[1] >> shift)] / 255.0,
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
        if (gray && !reducing) {
            std::uint8_t* target = out + bitmap->Stride() * y;
            for (int x = 0; x < samples.Width; ++x)
                target[x] = static_cast<std::uint8_t>(pixels[x]);
        }
        if (reducing && !direct)
            GatherRow(rowWords, fx, sums);
        if (reducing && ((y + 1) % fy == 0 || y + 1 == rows)) {
            const int blockRows = y % fy + 1;
            std::uint8_t* targetRow = out + bitmap->Stride() * (y / fy);
            auto* target = reinterpret_cast<std::uint32_t*>(targetRow);
            for (int ox = 0; ox < outWidth; ++ox) {
                const int blockWidth = std::min(fx, samples.Width - ox * fx);
                const auto area = static_cast<std::uint32_t>(blockWidth * blockRows);
                const std::uint32_t* sum = sums.data() + 3 * static_cast<std::size_t>(ox);
                if (gray)
                    targetRow[ox] = static_cast<std::uint8_t>((sum[2] + area / 2) / area);
                else
                    target[ox] = (((sum[0] + area / 2) / area) << 16) |
                                 (((sum[1] + area / 2) / area) << 8) | ((sum[2] + area / 2) / area);
            }
            std::fill(sums.begin(), sums.end(), 0u);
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
        const std::int64_t available = std::min<std::int64_t>(
            rowBytes, static_cast<std::int64_t>(samples.Data.size()) - offset);
        std::uint8_t* out =
            coverage.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(samples.Width);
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
            std::memcpy(lastRow.data(), row,
                        samples.Data.size() - static_cast<std::size_t>(offset));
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
        alphaX[static_cast<std::size_t>(x)] =
            static_cast<int>(std::int64_t{x} * alpha.Width / width);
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
        const std::uint8_t* a = alpha.Values.data() + static_cast<std::size_t>(ay) *
                                                          static_cast<std::size_t>(alpha.Width);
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
            row[x] =
                (static_cast<std::uint32_t>(al) << 24) | (pre(r) << 16) | (pre(g) << 8) | pre(b);
        }
    }
    return result;
}

std::unique_ptr<TPDFBitmap> StencilBitmap(const TSampleImage& samples, bool decodeInverted,
                                          TReduction reduction)
{
    const int fx = std::max(1, reduction.X);
    const int fy = std::max(1, reduction.Y);
    const int outWidth = (samples.Width + fx - 1) / fx;
    const int outHeight = (samples.Height + fy - 1) / fy;
    if (!WithinImageBudget(outWidth, outHeight))
        return {};
    // Starts at zero: rows the data does not reach paint nothing.
    auto result = std::make_unique<TPDFBitmap>(outWidth, outHeight, TPDFPixelFormat::A8);
    const int rows = samples.RowsPresent();
    const std::int64_t rowBytes = samples.RowBytes();
    // After this flip a set bit paints: sample 0 paints unless Decode inverts (8.9.6.2).
    const unsigned flip = decodeInverted ? 0x00u : 0xFFu;
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(outWidth));
    std::uint8_t* out = result->MutableData();
    const auto* data = reinterpret_cast<const std::uint8_t*>(samples.Data.data());
    for (int oy = 0; oy * fy < rows; ++oy) {
        std::fill(counts.begin(), counts.end(), 0u);
        const int firstRow = oy * fy;
        const int blockRows = std::min(fy, samples.Height - firstRow);
        for (int y = firstRow; y < std::min(firstRow + fy, rows); ++y) {
            const std::int64_t offset = rowBytes * y;
            // A short last row reads its missing bytes as samples 0.
            const std::int64_t available = std::min<std::int64_t>(
                rowBytes, static_cast<std::int64_t>(samples.Data.size()) - offset);
            std::size_t column = 0;
            int left = fx;
            for (int x = 0; x < samples.Width;) {
                const std::int64_t at = x >> 3;
                const unsigned byte = (at < available ? data[offset + at] : 0u) ^ flip;
                if ((x & 7) == 0 && byte == 0 && x + 8 <= samples.Width) {
                    // Eight unpainted pixels, the common case of a scan's paper.
                    x += 8;
                    left -= 8;
                    while (left <= 0) {
                        ++column;
                        left += fx;
                    }
                    continue;
                }
                if ((x & 7) == 0 && left >= 8 && x + 8 <= samples.Width) {
                    // A whole byte inside one block: count its bits at once.
                    counts[column] += static_cast<std::uint32_t>(__builtin_popcount(byte & 0xFFu));
                    x += 8;
                    left -= 8;
                } else {
                    counts[column] += (byte >> (7 - (x & 7))) & 1u;
                    ++x;
                    --left;
                }
                if (left == 0) {
                    ++column;
                    left = fx;
                }
            }
        }
        std::uint8_t* target = out + result->Stride() * oy;
        for (int ox = 0; ox < outWidth; ++ox) {
            const auto area =
                static_cast<std::uint32_t>(std::min(fx, samples.Width - ox * fx) * blockRows);
            target[ox] = static_cast<std::uint8_t>(
                (counts[static_cast<std::size_t>(ox)] * 255u + area / 2) / area);
        }
    }
    return result;
}

std::unique_ptr<TPDFBitmap> PlaneBitmap(const TAlphaPlane& plane, TReduction reduction)
{
    const int fx = std::max(1, reduction.X);
    const int fy = std::max(1, reduction.Y);
    if (plane.Width <= 0 || plane.Height <= 0 ||
        plane.Values.size() <
            static_cast<std::size_t>(plane.Width) * static_cast<std::size_t>(plane.Height))
        return {};
    const int outWidth = (plane.Width + fx - 1) / fx;
    const int outHeight = (plane.Height + fy - 1) / fy;
    if (!WithinImageBudget(outWidth, outHeight))
        return {};
    auto result = std::make_unique<TPDFBitmap>(outWidth, outHeight, TPDFPixelFormat::A8);
    std::uint8_t* out = result->MutableData();
    const auto width = static_cast<std::size_t>(plane.Width);
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(outWidth));
    for (int oy = 0; oy < outHeight; ++oy) {
        std::uint8_t* target = out + result->Stride() * oy;
        const int firstRow = oy * fy;
        const int blockRows = std::min(fy, plane.Height - firstRow);
        if (fx == 1 && fy == 1) {
            std::memcpy(target, plane.Values.data() + static_cast<std::size_t>(oy) * width, width);
            continue;
        }
        std::fill(sums.begin(), sums.end(), 0u);
        for (int y = firstRow; y < firstRow + blockRows; ++y) {
            const std::uint8_t* row = plane.Values.data() + static_cast<std::size_t>(y) * width;
            for (std::size_t x = 0; x < width; ++x)
                sums[x / static_cast<std::size_t>(fx)] += row[x];
        }
        for (int ox = 0; ox < outWidth; ++ox) {
            const auto area =
                static_cast<std::uint32_t>(std::min(fx, plane.Width - ox * fx) * blockRows);
            target[ox] =
                static_cast<std::uint8_t>((sums[static_cast<std::size_t>(ox)] + area / 2) / area);
        }
    }
    return result;
}

} // namespace vintrel
