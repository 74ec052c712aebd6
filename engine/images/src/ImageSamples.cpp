// Sample expansion and colour conversion of images (ISO 32000-1 8.9.3 to 8.9.6).
#include "ImageInternal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace vintrel {

namespace {

// Alpha byte of an ARGB32 word; keyed pixels outside the colour key get it set so they draw fully
// covered.
constexpr std::uint32_t Opaque = 0xFF000000u;

// Packs a colour as 0x00RRGGBB with a zero top byte, e.g. red 255, green 128, blue 0 gives
// 0x00FF8000. Grey checks compare against v * 0x010101, which relies on that zero top byte.
inline std::uint32_t Word(TColor color) noexcept
{
    return (static_cast<std::uint32_t>(ColorRed(color)) << 16) |
           (static_cast<std::uint32_t>(ColorGreen(color)) << 8) | ColorBlue(color);
}

// Raw sample values of one row, `count` of them.
void UnpackRow(const std::uint8_t* row, std::size_t count, int bits, std::uint16_t* out) noexcept
{
    // Eight and sixteen bits have direct paths; sixteen-bit samples are big-endian, so bytes 0x12
    // 0x34 give 0x1234.
    switch (bits) {
    case 8:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = row[i];
        break;
    case 16:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<std::uint16_t>((row[2 * i] << 8) | row[2 * i + 1]);
        break;
    // Narrower samples are read from the most significant bit of each byte onward: with 2 bits,
    // the third sample starts at bit 4, so shift is 8 - 2 - 4 = 2 and the mask 3 keeps bits 3 and
    // 2.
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
    // Each word adds to column `column`, which moves on after every `fx` words, so a last,
    // narrower block still lands in its own column. `sums` must hold three entries per output
    // column.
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

} // namespace

// Rounds up so that a last row cut short still counts, then caps at Height: RowBytes 100 and 250
// bytes of data give 3 rows. A non-positive row size or height gives 0.
int TSampleImage::RowsPresent() const noexcept
{
    const std::int64_t rowBytes = RowBytes();
    if (rowBytes <= 0 || Height <= 0)
        return 0;
    const std::int64_t rows = (static_cast<std::int64_t>(Data.size()) + rowBytes - 1) / rowBytes;
    return static_cast<int>(std::min<std::int64_t>(rows, Height));
}

// A drawable surface must fit both the pixel count and the decoded size at four bytes a pixel,
// with sides checked first against TPDFBitmap::MaxSide.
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
    // Same pixel and byte limits as surfaces; only the side bound differs.
    const std::int64_t pixels = width * height;
    return pixels <= MaxImagePixels && pixels * 4 <= MaxImageDecodedBytes;
}

// Stride times height of the picture plus that of the mask. Without a picture the result is 0,
// even when a mask is present.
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

TReduction ReductionFor(int width, int height, double targetWidth, double targetHeight,
                        int bytesPerPixel, bool oneBit) noexcept
{
    // The picture keeps at least four times the pixels it is drawn with, so that the canvas's
    // filter still does most of the reduction: two box steps in a row (this and Cairo's) would
    // thicken fine scanned text (a keep of 2 moved a 300 dpi JBIG2 page at 72 dpi visibly away
    // from the references). A factor beyond the bound gains nothing a sound page needs.
    constexpr int MaxFactor = 64;
    // A picture that would still be held at more than this keeps twice the pixels it is drawn
    // with instead: a poster-sized scan or photo drawn small would otherwise hold several times
    // the memory of the page it is drawn on. One-bit pictures are mostly scanned text, which
    // the double box step thickens: they keep four up to a larger size, so that a page-sized
    // scan at 300 dpi (8.7M samples, 35 MB at four bytes a pixel) is kept as before.
    const std::int64_t LargeKeptBytes = std::int64_t{oneBit ? 128 : 32} << 20;
    // Factor for one side: how many source pixels each kept pixel may cover so that `keep` kept
    // pixels remain per drawn pixel. A target that is non-positive, NaN or infinite gives 1.
    const auto factor = [](int size, double target, int keep) {
        if (!(target > 0) || !std::isfinite(target))
            return 1;
        // Example: 4000 samples drawn 100 wide with keep 4 give floor(4000 / 400) = 10. Factors
        // below 2 become 1 and larger ones are capped at MaxFactor.
        const double f = std::floor(size / (keep * target));
        return f >= 2 ? static_cast<int>(std::min<double>(f, MaxFactor)) : 1;
    };
    const auto reduction = [&](int keep) -> TReduction {
        // Both sides or neither: a picture drawn edge-on (one side thin) keeps its detail.
        TReduction r{factor(width, targetWidth, keep), factor(height, targetHeight, keep)};
        // An empty reduction is returned here; the converters read it as factor 1 through their
        // std::max(1, ...).
        if (r.X == 1 || r.Y == 1)
            return {};
        return r;
    };
    const TReduction r = reduction(4);
    // Kept size in bytes with rounded-up sides. Example: a 24000 x 24000 picture drawn 3000 wide,
    // four bytes a pixel, gives factor 2 with keep 4, so 12000 * 12000 * 4 = 576 MB is kept. That
    // exceeds 32 MB, so keep 2 is tried instead: factor 4, 6000 * 6000 * 4 = 144 MB.
    const std::int64_t keptBytes = std::int64_t{(width + r.X - 1) / r.X} *
                                   ((height + r.Y - 1) / r.Y) * std::max(1, bytesPerPixel);
    return keptBytes > LargeKeptBytes ? reduction(2) : r;
}

// True when eight-bit samples of this space come out of ConvertSamples with their byte values
// unchanged. It requires one or three components, each with a default Decode of [0 1].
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
        // Three components qualify only for device spaces, whose RGB path only maps each byte
        // through UnitToByte; every byte must map back to itself.
        if (dynamic_cast<TPDFDeviceColorSpace*>(&space) == nullptr)
            return false;
        for (int v = 0; v < 256; ++v) {
            if (UnitToByte(v / 255.0) != v)
                return false;
        }
        return true;
    }
    // One component: each grey value v / 255 must come back from the space as exactly (v, v, v).
    for (int v = 0; v < 256; ++v) {
        const double value = v / 255.0;
        if (Word(space.ToColor(std::span<const double>(&value, 1))) !=
            static_cast<std::uint32_t>(v) * 0x010101u)
            return false;
    }
    return true;
}

// Keying needs a low and high bound per component, so keys shorter than 2 * components are
// ignored. FOutWidth rounds up: width 10 with FX 4 gives 3 columns.
TSampleConverter::TSampleConverter(int width, int components, int bits, TPDFColorSpace& space,
                                   TPDFSimpleColorManager& manager, const TDecodeRanges& decode,
                                   std::span<const int> colorKey, TReduction reduction,
                                   bool grayAllowed)
    : FWidth(width), FComponents(components), FBits(bits), FSpace(space), FManager(manager),
      FColorKey(colorKey.begin(), colorKey.end()),
      FKeyed(components > 0 && colorKey.size() >= static_cast<std::size_t>(2 * components)),
      // Keyed pictures stay at full size: averaging would blend the key's holes into colours.
      FX(FKeyed ? 1 : std::max(1, reduction.X)), FY(FKeyed ? 1 : std::max(1, reduction.Y)),
      FReducing(FX > 1 || FY > 1), FOutWidth(width > 0 ? (width + FX - 1) / FX : 0)
{
    // Returning here leaves the look-up tables unfilled; Start refuses the converter while
    // FLutSize is still 0.
    const int n = components;
    if (n <= 0 || n > MaxColorComponents || width <= 0 || decode.Min.size() < std::size_t(n) ||
        decode.Max.size() < std::size_t(n))
        return;
    // Sixteen-bit samples are converted at eight bits of precision (their high byte); the key
    // still compares the full values.
    const int lutBits = std::min(bits, 8);
    // One entry per raw value up to eight bits, e.g. 2 entries for 1 bit and 16 for 4 bits.
    // Sixteen-bit samples use 256 entries indexed by their high byte through FShift.
    FLutSize = 1 << lutBits;
    const double lutMax = FLutSize - 1;
    FShift = bits == 16 ? 8 : 0;

    const TPDFColorFamily family = space.Family();
    const bool deviceLike = dynamic_cast<TPDFDeviceColorSpace*>(&space) != nullptr;
    // Table serves any one-component space through a full colour word per raw value. RGB and CMYK
    // serve device spaces with per-component bytes, and Generic asks the space for each colour.
    FKind = TKind::Generic;
    if (n == 1)
        FKind = TKind::Table;
    else if (deviceLike && n == 3)
        FKind = TKind::RGB;
    else if (deviceLike && n == 4 &&
             (family == TPDFColorFamily::DeviceCMYK || family == TPDFColorFamily::ICCBased))
        FKind = TKind::CMYK;
    // When the space expects a different component count than the samples carry, the per-component
    // paths are not used.
    if (space.ComponentCount() != n)
        FKind = n == 1 ? TKind::Table : TKind::Generic;

    // Decoded component values of every raw value: the Decode mapping done once per image.
    FDecoded.resize(static_cast<std::size_t>(n * FLutSize));
    for (int c = 0; c < n; ++c) {
        const double lo = decode.Min[static_cast<std::size_t>(c)];
        const double hi = decode.Max[static_cast<std::size_t>(c)];
        for (int v = 0; v < FLutSize; ++v)
            FDecoded[static_cast<std::size_t>(c * FLutSize + v)] = lo + v * (hi - lo) / lutMax;
    }
    if (FKind == TKind::Table) {
        for (int v = 0; v < FLutSize; ++v) {
            const double value = FDecoded[static_cast<std::size_t>(v)];
            FTable[static_cast<std::size_t>(v)] =
                Word(space.ToColor(std::span<const double>(&value, 1)));
        }
    } else if (FKind == TKind::RGB || FKind == TKind::CMYK) {
        for (std::size_t i = 0; i < FDecoded.size(); ++i)
            FBytes[i] = UnitToByte(FDecoded[i]);
    }
    // Grey output is allowed only for unkeyed one-component tables whose every entry has equal
    // red, green and blue. The blue byte alone then carries the level.
    FGray = grayAllowed && !FKeyed && FKind == TKind::Table;
    for (int v = 0; FGray && v < FLutSize; ++v) {
        const std::uint32_t word = FTable[static_cast<std::size_t>(v)];
        FGray = ((word >> 16) & 0xFF) == (word & 0xFF) && ((word >> 8) & 0xFF) == (word & 0xFF);
    }
}

// Must be called before Row. Keyed pictures need ARGB32 for their holes, grey tables use A8, and
// everything else uses RGB24.
bool TSampleConverter::Start(int maxRows)
{
    if (FLutSize == 0 || maxRows <= 0)
        return false;
    FBitmap = std::make_unique<TPDFBitmap>(FOutWidth, OutputRows(maxRows),
                                           FKeyed  ? TPDFPixelFormat::ARGB32
                                           : FGray ? TPDFPixelFormat::A8
                                                   : TPDFPixelFormat::RGB24);
    // Per output column: red, green and blue sums of the block being gathered.
    FSums.assign(FReducing ? static_cast<std::size_t>(3 * FOutWidth) : 0, 0u);
    // Rows are converted here first when they are reduced or narrowed to grey bytes.
    FRowWords.resize(FReducing || FGray ? static_cast<std::size_t>(FWidth) : 0);
    // Holds one row of unpacked samples: width times components values.
    FRaw.resize(static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FComponents));
    FRows = 0;
    return true;
}

void TSampleConverter::Row(const std::uint8_t* row)
{
    // Rows past those the bitmap was sized for are ignored.
    if (!FBitmap || OutputRows(FRows + 1) > FBitmap->Height())
        return;
    const int y = FRows++;
    const int n = FComponents;
    const std::size_t count = FRaw.size();
    std::uint8_t* out = FBitmap->MutableData();
    UnpackRow(row, count, FBits, FRaw.data());
    // One-component pictures being reduced (large scans drawn small) go from the table
    // straight into the block sums, without a row of pixels in between.
    const bool direct = FReducing && FKind == TKind::Table && !FKeyed;
    // Block x0 / FX gets the summed colour of columns x0 to end; the last block may be narrower
    // than FX.
    for (int x0 = 0; direct && x0 < FWidth; x0 += FX) {
        const int end = std::min(FWidth, x0 + FX);
        std::uint32_t red = 0, green = 0, blue = 0;
        for (int x = x0; x < end; ++x) {
            const std::uint32_t word =
                FTable[static_cast<std::size_t>(FRaw[static_cast<std::size_t>(x)] >> FShift)];
            red += (word >> 16) & 0xFFu;
            green += (word >> 8) & 0xFFu;
            blue += word & 0xFFu;
        }
        std::uint32_t* sum = FSums.data() + 3 * static_cast<std::size_t>(x0 / FX);
        sum[0] += red;
        sum[1] += green;
        sum[2] += blue;
    }
    // Without reduction or grey narrowing, words are written straight into the bitmap row, since
    // both RGB24 and ARGB32 hold 32-bit pixels.
    auto* pixels = FReducing || FGray
                       ? FRowWords.data()
                       : reinterpret_cast<std::uint32_t*>(out + FBitmap->Stride() * y);
    const std::uint16_t* s = FRaw.data();
    const std::size_t l = static_cast<std::size_t>(FLutSize);
    std::array<double, MaxColorComponents> values{};
    for (int x = 0; !direct && x < FWidth; ++x, s += n) {
        std::uint32_t word = 0;
        switch (FKind) {
        case TKind::Table:
            // For sixteen bits, sample 0xABCD looks up entry 0xAB.
            word = FTable[s[0] >> FShift];
            break;
        case TKind::RGB:
            // Component c's byte table starts at c * l, so red, green and blue each index their
            // own block of FBytes.
            word = (static_cast<std::uint32_t>(FBytes[s[0] >> FShift]) << 16) |
                   (static_cast<std::uint32_t>(FBytes[l + (s[1] >> FShift)]) << 8) |
                   FBytes[2 * l + (s[2] >> FShift)];
            break;
        case TKind::CMYK:
        case TKind::Generic: {
            // Neighbouring pixels often repeat: convert only when the samples change.
            if (FHavePrevious && std::equal(s, s + n, FPrevious.begin())) {
                word = FPreviousWord;
                break;
            }
            if (FKind == TKind::CMYK) {
                // CMYK goes through the colour manager from the tabled component bytes scaled back
                // to 0..1.
                const TPDFRGB rgb = FManager.CMYKToRGB(FBytes[s[0] >> FShift] / 255.0,
                                                       FBytes[l + (s[1] >> FShift)] / 255.0,
                                                       FBytes[2 * l + (s[2] >> FShift)] / 255.0,
                                                       FBytes[3 * l + (s[3] >> FShift)] / 255.0);
                word = Word(FManager.RGBToColor(rgb));
            } else {
                for (int c = 0; c < n; ++c)
                    values[static_cast<std::size_t>(c)] =
                        FDecoded[static_cast<std::size_t>(c * FLutSize + (s[c] >> FShift))];
                word = Word(FSpace.ToColor(
                    std::span<const double>(values.data(), static_cast<std::size_t>(n))));
            }
            std::copy(s, s + n, FPrevious.begin());
            FHavePrevious = true;
            FPreviousWord = word;
            break;
        }
        }
        // The key compares raw, unshifted samples with inclusive bounds. With key [0 10 0 10 0
        // 10], samples (5, 3, 9) all lie inside and become a fully transparent 0; any sample
        // outside makes the pixel opaque.
        if (FKeyed) {
            bool inside = true;
            for (int c = 0; c < n && inside; ++c)
                inside = s[c] >= FColorKey[static_cast<std::size_t>(2 * c)] &&
                         s[c] <= FColorKey[static_cast<std::size_t>(2 * c + 1)];
            word = inside ? 0 : (word | Opaque);
        }
        pixels[x] = word;
    }
    // Grey words carry the level in their low byte, so the truncating cast writes it.
    if (FGray && !FReducing) {
        std::uint8_t* target = out + FBitmap->Stride() * y;
        for (int x = 0; x < FWidth; ++x)
            target[x] = static_cast<std::uint8_t>(pixels[x]);
    }
    if (FReducing && !direct)
        GatherRow(FRowWords, FX, FSums);
    // After every FY rows a block of output rows is complete.
    if (FReducing && FRows % FY == 0)
        FlushBlock(FY);
}

// Writes output row (FRows - 1) / FY: with FY 3, the sixth row completes output row 1. Each
// average is rounded half up.
void TSampleConverter::FlushBlock(int blockRows)
{
    std::uint8_t* targetRow = FBitmap->MutableData() + FBitmap->Stride() * ((FRows - 1) / FY);
    auto* target = reinterpret_cast<std::uint32_t*>(targetRow);
    for (int ox = 0; ox < FOutWidth; ++ox) {
        // Edge blocks use their true width: FWidth 10 with FX 4 gives 4, 4 and 2.
        const int blockWidth = std::min(FX, FWidth - ox * FX);
        const auto area = static_cast<std::uint32_t>(blockWidth * blockRows);
        const std::uint32_t* sum = FSums.data() + 3 * static_cast<std::size_t>(ox);
        // For grey pictures red, green and blue sums are equal, so the blue sum stands for the
        // level.
        if (FGray)
            targetRow[ox] = static_cast<std::uint8_t>((sum[2] + area / 2) / area);
        else
            target[ox] = (((sum[0] + area / 2) / area) << 16) |
                         (((sum[1] + area / 2) / area) << 8) | ((sum[2] + area / 2) / area);
    }
    // Sums are cleared for the next block of rows.
    std::fill(FSums.begin(), FSums.end(), 0u);
}

// Returns nothing when no row arrived. When fewer rows came than Start allowed for, the result is
// copied into a bitmap just tall enough, e.g. 5 output rows of an allocated 8.
std::unique_ptr<TPDFBitmap> TSampleConverter::Finish()
{
    if (!FBitmap || FRows == 0)
        return {};
    // The last block of a picture whose rows end inside it averages the rows it has.
    if (FReducing && FRows % FY != 0)
        FlushBlock(FRows % FY);
    const int height = OutputRows(FRows);
    if (height == FBitmap->Height())
        return std::move(FBitmap);
    // Data that ended early: the picture is cut to the rows it holds.
    auto cut = std::make_unique<TPDFBitmap>(FBitmap->Width(), height, FBitmap->Format());
    const std::uint8_t* from = FBitmap->Data();
    std::uint8_t* to = cut->MutableData();
    // Copies the smaller of the two strides per row, so differing row padding does not matter.
    const auto bytes = static_cast<std::size_t>(std::min(cut->Stride(), FBitmap->Stride()));
    for (int y = 0; y < height; ++y)
        std::memcpy(to + cut->Stride() * y, from + FBitmap->Stride() * y, bytes);
    FBitmap.reset();
    return cut;
}

namespace {

// Hands every row the samples hold to a row converter; a last row cut short reads its missing
// bytes as samples 0.
template <typename TConverter>
void FeedRows(const TSampleImage& samples, TConverter& converter)
{
    // Each row is passed in place except a last row cut short, which is copied into a zero-filled
    // buffer of a full row's size.
    const int rows = samples.RowsPresent();
    const std::int64_t rowBytes = samples.RowBytes();
    std::vector<std::uint8_t> lastRow;
    for (int y = 0; y < rows; ++y) {
        const std::int64_t offset = rowBytes * y;
        const auto* row = reinterpret_cast<const std::uint8_t*>(samples.Data.data()) + offset;
        if (offset + rowBytes > static_cast<std::int64_t>(samples.Data.size())) {
            lastRow.assign(static_cast<std::size_t>(rowBytes), 0);
            std::memcpy(lastRow.data(), row,
                        samples.Data.size() - static_cast<std::size_t>(offset));
            row = lastRow.data();
        }
        converter.Row(row);
    }
}

} // namespace

std::unique_ptr<TPDFBitmap> ConvertSamples(const TSampleImage& samples, TPDFColorSpace& space,
                                           TPDFSimpleColorManager& manager,
                                           const TDecodeRanges& decode,
                                           std::span<const int> colorKey, TReduction reduction,
                                           bool grayAllowed)
{
    // The converter is started with the rows actually present, so its bitmap is not taller than
    // the data fills.
    const int rows = samples.RowsPresent();
    TSampleConverter converter(samples.Width, samples.Components, samples.Bits, space, manager,
                               decode, colorKey, reduction, grayAllowed);
    if (rows <= 0 || !converter.Start(rows))
        return {};
    FeedRows(samples, converter);
    return converter.Finish();
}

// One byte per pixel, 255 where the stencil paints and 0 elsewhere. Rows beyond the data are left
// at 0.
std::vector<std::uint8_t> StencilCoverage(const TSampleImage& samples, bool decodeInverted)
{
    const int rows = samples.RowsPresent();
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(samples.Width) *
                                       static_cast<std::size_t>(samples.Height));
    const std::int64_t rowBytes = samples.RowBytes();
    // A bit equal to `paint` paints: 0 normally, 1 when Decode is inverted.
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
            // Bits are read from the most significant end of each byte. Bytes past the data count
            // as bit 0, which paints unless Decode is inverted.
            const unsigned bit = at < available ? (row[at] >> (7 - (x & 7))) & 1u : 0u;
            out[x] = bit == paint ? 255 : 0;
        }
    }
    return coverage;
}

// One byte per sample, mapping raw values through Decode. Rows the data does not reach stay 0.
std::vector<std::uint8_t> GrayLevels(const TSampleImage& samples, double decodeMin,
                                     double decodeMax)
{
    const int rows = samples.RowsPresent();
    const std::size_t width = static_cast<std::size_t>(samples.Width);
    std::vector<std::uint8_t> levels(width * static_cast<std::size_t>(samples.Height));
    const int lutBits = std::min(samples.Bits, 8);
    const int lutSize = 1 << lutBits;
    std::array<std::uint8_t, 256> table{};
    // Example: 2 bits with Decode [0 1] give raw value 1 the level UnitToByte(1 / 3).
    for (int v = 0; v < lutSize; ++v)
        table[static_cast<std::size_t>(v)] =
            UnitToByte(decodeMin + v * (decodeMax - decodeMin) / (lutSize - 1));
    // Sixteen-bit samples are looked up by their high byte.
    const int shift = samples.Bits == 16 ? 8 : 0;
    std::vector<std::uint16_t> raw(width);
    std::vector<std::uint8_t> lastRow;
    const std::int64_t rowBytes = samples.RowBytes();
    for (int y = 0; y < rows; ++y) {
        const std::int64_t offset = rowBytes * y;
        const auto* row = reinterpret_cast<const std::uint8_t*>(samples.Data.data()) + offset;
        // A last row cut short is padded with zeros, as in FeedRows.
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

// Output takes the larger width and height of picture and alpha, sampling each by nearest index.
// The result is premultiplied ARGB32.
std::unique_ptr<TPDFBitmap> AttachAlpha(const TPDFBitmap& picture, int pictureHeight,
                                        const TAlphaPlane& alpha,
                                        const std::optional<TColor>& matte)
{
    // The picture's pixels are read as 32-bit words below.
    const int width = std::max(picture.Width(), alpha.Width);
    const int height = std::max(pictureHeight, alpha.Height);
    if (!WithinImageBudget(width, height) || alpha.Width <= 0 || alpha.Height <= 0)
        return {};
    auto result = std::make_unique<TPDFBitmap>(width, height, TPDFPixelFormat::ARGB32);
    std::vector<int> pictureX(static_cast<std::size_t>(width));
    std::vector<int> alphaX(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        // Example: a picture 100 wide with alpha 400 wide gives width 400, and x = 399 reads
        // picture column 399 * 100 / 400 = 99.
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
        // pictureHeight sets the scaling while picture.Height() bounds the rows actually read, so
        // a picture cut short maps to its claimed height.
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
            // Zero alpha gives a fully transparent pixel whatever the colour.
            if (al == 0) {
                row[x] = 0;
                continue;
            }
            // Removes matte pre-blending. Example: white matte, stored 200, alpha 128 gives 255 +
            // (200 - 255) * 255 / 128 = 255 - 109 = 146 with truncating division, clamped to
            // 0..255.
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
            // Premultiplies with rounding: 146 at alpha 128 becomes (146 * 128 + 127) / 255 = 73.
            const auto pre = [al](int c) {
                return static_cast<std::uint32_t>((c * static_cast<int>(al) + 127) / 255);
            };
            row[x] =
                (static_cast<std::uint32_t>(al) << 24) | (pre(r) << 16) | (pre(g) << 8) | pre(b);
        }
    }
    return result;
}

// Turns one-bit stencil rows into an A8 coverage bitmap reduced by box averaging. Output sides
// round up.
TStencilConverter::TStencilConverter(int width, int height, bool decodeInverted,
                                     TReduction reduction)
    : FWidth(width), FHeight(height), FX(std::max(1, reduction.X)), FY(std::max(1, reduction.Y)),
      FOutWidth(width > 0 ? (width + FX - 1) / FX : 0),
      FOutHeight(height > 0 ? (height + FY - 1) / FY : 0),
      // After this flip a set bit paints: sample 0 paints unless Decode inverts (8.9.6.2).
      FFlip(decodeInverted ? 0x00u : 0xFFu)
{
}

// The reduced size must fit the surface limits. The bitmap holds ceil(rows / FY) rows, with rows
// clamped to 1 to FHeight, and FCounts keeps one painted-pixel count per output column.
bool TStencilConverter::Start(int maxRows)
{
    if (!WithinImageBudget(FOutWidth, FOutHeight))
        return false;
    // Starts at zero: rows the data does not reach paint nothing.
    const int rows = std::clamp(maxRows, 1, FHeight);
    FBitmap = std::make_unique<TPDFBitmap>(FOutWidth, (rows + FY - 1) / FY, TPDFPixelFormat::A8);
    FCounts.assign(static_cast<std::size_t>(FOutWidth), 0u);
    FRows = 0;
    return true;
}

void TStencilConverter::Row(const std::uint8_t* row)
{
    // Rows past the bitmap's capacity are ignored.
    if (!FBitmap || FRows / FY >= FBitmap->Height())
        return;
    ++FRows;
    std::size_t column = 0;
    int left = FX;
    for (int x = 0; x < FWidth;) {
        const unsigned byte = row[x >> 3] ^ FFlip;
        // A whole aligned byte with no painting bit skips eight pixels. The column may move on
        // more than once when FX is below 8: with FX 3, left goes 3 - 8 = -5, then -2, then 1, so
        // the column moves on by two.
        if ((x & 7) == 0 && (byte & 0xFFu) == 0 && x + 8 <= FWidth) {
            // Eight unpainted pixels, the common case of a scan's paper.
            x += 8;
            left -= 8;
            while (left <= 0) {
                ++column;
                left += FX;
            }
            continue;
        }
        // Whole-byte counting needs at least eight pixels left in the current block, so no bit is
        // counted into the wrong column.
        if ((x & 7) == 0 && left >= 8 && x + 8 <= FWidth) {
            // A whole byte inside one block: count its bits at once.
            FCounts[column] += static_cast<std::uint32_t>(__builtin_popcount(byte & 0xFFu));
            x += 8;
            left -= 8;
        } else {
            FCounts[column] += (byte >> (7 - (x & 7))) & 1u;
            ++x;
            --left;
        }
        if (left == 0) {
            ++column;
            left = FX;
        }
    }
    // Every FY rows complete an output row.
    if (FRows % FY == 0)
        FlushBlock();
}

void TStencilConverter::FlushBlock()
{
    // A block's area counts the rows the picture claims, painted or not.
    const int oy = (FRows - 1) / FY;
    // Area uses the rows the picture claims, not those received: with FY 4 and FHeight 10, the
    // last block has 2 rows. Rows cut short therefore lower its coverage.
    const int blockRows = std::min(FY, FHeight - oy * FY);
    std::uint8_t* target = FBitmap->MutableData() + FBitmap->Stride() * oy;
    for (int ox = 0; ox < FOutWidth; ++ox) {
        const auto area = static_cast<std::uint32_t>(std::min(FX, FWidth - ox * FX) * blockRows);
        // Painted count scaled to 0..255 and rounded half up, e.g. 5 painted of area 8 gives (1275
        // + 4) / 8 = 159.
        target[ox] = static_cast<std::uint8_t>(
            (FCounts[static_cast<std::size_t>(ox)] * 255u + area / 2) / area);
    }
    std::fill(FCounts.begin(), FCounts.end(), 0u);
}

// A block left open by the last row is flushed; the bitmap is returned even when no row arrived.
std::unique_ptr<TPDFBitmap> TStencilConverter::Finish()
{
    if (FBitmap && FRows % FY != 0)
        FlushBlock();
    return std::move(FBitmap);
}

// Share of the claimed height that the bitmap covers, capped at 1, e.g. 5 output rows with FY 10
// of FHeight 100 give 0.5. Without a bitmap or height the answer is 1.
double TStencilConverter::Coverage() const noexcept
{
    if (!FBitmap || FHeight <= 0)
        return 1.0;
    return std::min(1.0, static_cast<double>(FBitmap->Height()) * FY / FHeight);
}

std::unique_ptr<TPDFBitmap> StencilBitmap(const TSampleImage& samples, bool decodeInverted,
                                          TReduction reduction)
{
    TStencilConverter converter(samples.Width, samples.Height, decodeInverted, reduction);
    // Started with the full claimed height, so rows the data does not reach stay zero in the
    // bitmap.
    if (!converter.Start(samples.Height))
        return {};
    FeedRows(samples, converter);
    return converter.Finish();
}

// Box-averages an alpha plane by the reduction, rounding half up. The plane must hold at least
// width times height values.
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
        // Without reduction each row is copied as is.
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
            // Edge blocks use their true width and height, e.g. plane width 10 with fx 4 leaves a
            // last block 2 wide.
            const auto area =
                static_cast<std::uint32_t>(std::min(fx, plane.Width - ox * fx) * blockRows);
            target[ox] =
                static_cast<std::uint8_t>((sums[static_cast<std::size_t>(ox)] + area / 2) / area);
        }
    }
    return result;
}

} // namespace vintrel
