// Shared pieces of the image decoders: the sample buffer every codec produces and the
// conversion of samples into pictures.
#pragma once

#include "ImageDecoder.h"

#include "vintrel/reader/Filters.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vintrel {

// Samples as rows of Width × Components values of Bits bits, packed most significant bit
// first and padded to whole bytes (ISO 32000-1 8.9.3). Rows holds the rows present.
struct TSampleImage
{
    std::string Owned;
    // The fax and JBIG2 decoders' rows, taken over as they come instead of copied.
    std::vector<std::uint8_t> OwnedRows;
    // A codec that was allowed to may hand on the finished picture instead of samples (Data
    // then stays empty); the fields above still describe the samples it holds.
    std::unique_ptr<TPDFBitmap> Picture;
    std::string_view Data;
    int Width = 0;
    int Height = 0;
    int Components = 1;
    int Bits = 8;

    std::int64_t RowBytes() const noexcept
    {
        return (std::int64_t{Width} * Components * Bits + 7) / 8;
    }
    int RowsPresent() const noexcept;
    // Data over whichever buffer holds the samples.
    void ViewOwned() noexcept
    {
        Data = OwnedRows.empty() ? std::string_view(Owned)
                                 : std::string_view(reinterpret_cast<const char*>(OwnedRows.data()),
                                                    OwnedRows.size());
    }
};

// Per component [min, max] of a /Decode array, or of the space's default.
struct TDecodeRanges
{
    std::vector<double> Min;
    std::vector<double> Max;
};

// True when width × height (and four bytes a pixel) stay within the image budget and the
// surface's side limit.
bool WithinImageBudget(std::int64_t width, std::int64_t height) noexcept;
// The same pixel budget for decoded samples, whose sides may pass a surface's (up to 2^20).
inline constexpr std::int64_t MaxSampleSide = std::int64_t{1} << 20;
bool WithinSampleBudget(std::int64_t width, std::int64_t height) noexcept;

// A box reduction applied while a picture is built: each of its pixels averages a block of
// X × Y samples (fewer at the right and bottom edges).
struct TReduction
{
    int X = 1;
    int Y = 1;
    bool Any() const noexcept { return X > 1 || Y > 1; }
};

// The reduction for a picture of width × height samples drawn over target device pixels: only
// while the picture keeps at least four times the pixels it is drawn with, so that the canvas's
// filter still smooths it, or twice as many when the picture kept would be large (over 32 MB at
// `bytesPerPixel`, 128 MB for one-bit pictures). A target of 0 means full size.
TReduction ReductionFor(int width, int height, double targetWidth, double targetHeight,
                        int bytesPerPixel = 4, bool oneBit = false) noexcept;

// Takes a picture's sample rows one at a time, top to bottom, each of the samples' RowBytes.
class TSampleRowSink
{
public:
    virtual ~TSampleRowSink() = default;
    virtual void Row(const std::uint8_t* row) = 0;
};

// Colour images: samples through the colour space and Decode into an RGB24 picture of the rows
// given, or ARGB32 with the colour-key mask applied (ISO 32000-1 8.9.6.4: raw samples, before
// Decode). Unkeyed pictures are box-reduced by `reduction`. With `grayAllowed`, an unkeyed
// one-component picture whose every value maps to a grey comes as A8 grey levels. Rows come
// one at a time, so a picture's samples need not be held whole: only the picture is.
class TSampleConverter final : public TSampleRowSink
{
public:
    TSampleConverter(int width, int components, int bits, TPDFColorSpace& space,
                     TPDFSimpleColorManager& manager, const TDecodeRanges& decode,
                     std::span<const int> colorKey, TReduction reduction, bool grayAllowed);
    // False when the shape cannot be converted. The picture gets room for `maxRows` rows and
    // is cut to the rows given at the end.
    bool Start(int maxRows);
    void Row(const std::uint8_t* row) override;
    // The picture of the rows given; empty when none came.
    std::unique_ptr<TPDFBitmap> Finish();
    // The picture's size for `rows` rows of samples (keyed pictures are never reduced).
    int OutputWidth() const noexcept { return FOutWidth; }
    int OutputRows(int rows) const noexcept { return (rows + FY - 1) / FY; }
    TReduction AppliedReduction() const noexcept { return {FX, FY}; }

private:
    enum class TKind { Table, RGB, CMYK, Generic };
    void FlushBlock(int blockRows);

    int FWidth;
    int FComponents;
    int FBits;
    TPDFColorSpace& FSpace;
    TPDFSimpleColorManager& FManager;
    std::vector<int> FColorKey;
    bool FKeyed;
    int FX;
    int FY;
    bool FReducing;
    int FOutWidth;
    int FLutSize = 0;
    int FShift = 0;
    TKind FKind = TKind::Generic;
    bool FGray = false;
    std::vector<double> FDecoded;
    std::array<std::uint32_t, 256> FTable{};
    std::array<std::uint8_t, MaxColorComponents * 256> FBytes{};
    std::unique_ptr<TPDFBitmap> FBitmap;
    std::vector<std::uint32_t> FSums;
    std::vector<std::uint32_t> FRowWords;
    std::vector<std::uint16_t> FRaw;
    std::array<std::uint16_t, MaxColorComponents> FPrevious{};
    bool FHavePrevious = false;
    std::uint32_t FPreviousWord = 0;
    int FRows = 0;
};

// DCT (libjpeg). Samples come out at 8 bits, interleaved, as stored.
struct TDCTOptions
{
    int ColorTransform = -1; // -1: as the JPEG's markers say
    int ScaleDenominator = 1;
    // With DirectRGB a three-component JPEG, and with DirectGray a one-component one, comes
    // as the picture ConvertSamples would make of its samples when they need no conversion and
    // no reduction for the target: libjpeg writes the picture's rows itself. Greys come as A8
    // levels with GrayAsLevels, else as RGB24.
    bool DirectRGB = false;
    bool DirectGray = false;
    bool GrayAsLevels = false;
    double TargetWidth = 0;
    double TargetHeight = 0;
};

// The last step of a picture's filter chain (no codec), run while its rows are converted:
// Flate (with its predictor) and RunLength a buffer at a time, anything else already applied.
struct TSampleStream
{
    // DCT: the JPEG in Data decoded a scanline at a time, with the options in DCT (never
    // direct: such pictures are built by the decoder whole).
    enum class TFilter { None, Flate, RunLength, DCT, LZW };
    TFilter Filter = TFilter::None;
    bool LZWEarlyChange = true;
    TDCTOptions DCT;
    // Flate's predictor; below 2 none. LZW takes only predictor 2, byte by byte along rows of
    // Columns bytes (others are applied whole, before the rows).
    TPDFFlateParms Predictor;
    // The data after the steps before this one.
    std::string Owned;
    std::string_view Data;
    // Output beyond this makes the data count as damaged, as for the whole-buffer filters.
    std::size_t Cap = MaxDecodedStreamSize;
    // Set when the samples are to be read through this stream.
    bool Active = false;
};

// The most rows of `rowBytes` the stream's data can give (deflate expands at most about
// 1032:1, RunLength 64:1), at most `height`.
int MaxStreamRows(const TSampleStream& stream, std::int64_t rowBytes, int height) noexcept;

// Runs the stream's filter and hands its output to `sink` as rows of `rowBytes`, at most
// `height` of them; a short last row is padded with zero samples. The rows are those the
// whole-buffer filters would give; false when those would give nothing (damaged data, output
// beyond the cap), and the rows handed on must then be dropped.
bool RunSampleStream(const TSampleStream& stream, std::int64_t rowBytes, int height,
                     TSampleRowSink& sink);

// The size InflateData would give for `data` under `cap` (0 for damaged data or output beyond
// the cap), found without holding the output.
std::size_t InflatedSize(std::string_view data, std::size_t cap);

// The whole-buffer form: every row present in `samples` through a TSampleConverter (a short
// last row reads its missing samples as 0). Returns an empty pointer when no row is present.
std::unique_ptr<TPDFBitmap> ConvertSamples(const TSampleImage& samples, TPDFColorSpace& space,
                                           TPDFSimpleColorManager& manager,
                                           const TDecodeRanges& decode,
                                           std::span<const int> colorKey,
                                           TReduction reduction = {}, bool grayAllowed = false);

// An A8 coverage picture of 1-bit stencil samples, built straight from the packed bits and
// box-reduced by `reduction` (a reduced pixel holds the painted share of its block), from
// rows given one at a time. Rows that never come paint nothing.
class TStencilConverter final : public TSampleRowSink
{
public:
    TStencilConverter(int width, int height, bool decodeInverted, TReduction reduction);
    // False when the picture is beyond the image budget. Room is made for the output rows of
    // `maxRows` sample rows (all of them unless the data cannot fill them).
    bool Start(int maxRows);
    void Row(const std::uint8_t* row) override;
    std::unique_ptr<TPDFBitmap> Finish();
    // The share of the picture's height, from the top, that the result covers.
    double Coverage() const noexcept;
    int OutputWidth() const noexcept { return FOutWidth; }
    int OutputHeight() const noexcept { return FOutHeight; }

private:
    void FlushBlock();

    int FWidth;
    int FHeight;
    int FX;
    int FY;
    int FOutWidth;
    int FOutHeight;
    unsigned FFlip;
    std::unique_ptr<TPDFBitmap> FBitmap;
    std::vector<std::uint32_t> FCounts;
    int FRows = 0;
};

std::unique_ptr<TPDFBitmap> StencilBitmap(const TSampleImage& samples, bool decodeInverted,
                                          TReduction reduction);

// One-component alpha from 1-bit stencil samples: 255 where paint goes (sample 0, or 1 with
// an inverting Decode).
std::vector<std::uint8_t> StencilCoverage(const TSampleImage& samples, bool decodeInverted);
// Gray levels (0..255) of one-component samples through Decode: soft-mask alpha.
std::vector<std::uint8_t> GrayLevels(const TSampleImage& samples, double decodeMin,
                                     double decodeMax);

// A plane of bytes (alpha or coverage) with its size.
struct TAlphaPlane
{
    std::vector<std::uint8_t> Values;
    int Width = 0;
    int Height = 0;
};

// The picture with the alpha plane attached as premultiplied ARGB32 of the larger of the two
// sizes (each stretched nearest-neighbour); with a matte colour the picture's colours are
// first taken back from their pre-blended form (ISO 32000-1 11.6.5.3).
std::unique_ptr<TPDFBitmap> AttachAlpha(const TPDFBitmap& picture, int pictureHeight,
                                        const TAlphaPlane& alpha,
                                        const std::optional<TColor>& matte);
// An A8 picture of an alpha plane, box-reduced by `reduction`: soft masks and explicit masks
// drawn through the canvas at their own resolution.
std::unique_ptr<TPDFBitmap> PlaneBitmap(const TAlphaPlane& plane, TReduction reduction);

// True when 8-bit samples of one or three components in `space`, with its default Decode,
// become pixels whose bytes are the samples themselves (ConvertSamples' RGB24 words, or greys).
bool EightBitSamplesUnchanged(TPDFColorSpace& space);

bool DecodeDCT(std::string_view data, const TDCTOptions& options, TSampleImage& out,
               std::string& error);

// The samples a JPEG gives at the options' scale, read from its header alone; `direct` when
// DecodeDCT would build the finished picture itself. False when the header cannot be read.
struct TDCTShape
{
    int Width = 0;
    int Height = 0;
    int Components = 0;
    bool Direct = false;
};
bool ReadDCTShape(std::string_view data, const TDCTOptions& options, TDCTShape& shape);

// Decodes a JPEG a scanline at a time into `sink` (rows of Width × Components bytes, as
// DecodeDCT's samples): rows decoded before an error in the data are kept. False when no row
// could be decoded, or when the picture would come direct.
bool StreamDCT(std::string_view data, const TDCTOptions& options, TSampleRowSink& sink);

// JPX (OpenJPEG): the header is read and its size checked before the codestream is decoded.
// Samples come out at 8 bits; an alpha channel (JPX's own, ISO 32000-1 8.9.5.4) separately.
struct TJPXPicture
{
    TSampleImage Samples;
    TAlphaPlane Alpha;
    bool HasAlpha = false;
    // The resolution level decoded: each side of Samples is the image's divided by 2^Level.
    int Level = 0;
};
// The draw a JPX picture is decoded for: with a target (device pixels, 0 for full size) the
// codestream is read at the lowest resolution level that still keeps what ReductionFor would
// keep, so that the full-size picture is never held.
struct TJPXTarget
{
    double Width = 0;
    double Height = 0;
    // One-plane pictures are held as a byte a pixel (ReductionFor's bytesPerPixel).
    bool GrayAsLevels = false;
    // The picture may be averaged: without it (masks, keyed or matte pictures, which are
    // matched sample for sample) it is read at full resolution or not at all.
    bool Averaged = false;
};
// With `indexValues` (an /Indexed space) a single plane keeps its values as colour-table
// indices at their own bit depth instead of being scaled to 8 bits; such indices are never
// read at a lower level (they are not intensities to average).
bool DecodeJPX(std::string_view data, TJPXPicture& out, std::string& error,
               bool indexValues = false, const TJPXTarget& target = {});

// CCITTFax and JBIG2 into 1-bit samples (0 black), as their filters hand data on.
bool DecodeFaxImage(std::string_view data, const TPDFDictionary* parms, int width, int height,
                    TSampleImage& out, std::string& error);
bool DecodeJBIG2Image(std::string_view data, const TPDFDictionary* parms, TSampleImage& out,
                      std::string& error);

} // namespace vintrel
