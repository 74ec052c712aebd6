// Image XObjects, inline images and their masks (ISO 32000-1 8.9) decoded into pictures the
// canvas draws.
#pragma once

#include "vintrel/render/ColorManager.h"
#include "vintrel/render/ColorSpace.h"
#include "vintrel/render/PDFBitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vintrel {

class TPDFArray;
class TPDFDictionary;
class TPDFObject;
class TPDFStream;
class TPDFStructure;
struct TSampleImage;
struct TJPXPicture;
struct TAlphaPlane;
struct TReduction;
struct TSampleStream;
struct TDecodeRanges;

// A decoded picture stays within both bounds: samples beyond them are averaged while their rows
// are read (filters without a codec, the only ones that can be), and codecs whose samples must
// be held whole refuse more. A picture that cannot be brought within them fails its page
// (NotePageFailure) rather than leaving it without the picture.
inline constexpr std::int64_t MaxImagePixels = std::int64_t{1} << 28;
inline constexpr std::int64_t MaxImageDecodedBytes = std::int64_t{1} << 30;

// A decoded picture, ready for the canvas.
struct TPDFDecodedImage
{
    // RGB24 for opaque pictures, ARGB32 (premultiplied) for colour-keyed ones and those with a
    // /Matte, A8 grey levels for grey pictures when the decoder was asked for them; for stencils
    // an A8 coverage to paint with the fill colour.
    std::unique_ptr<TPDFBitmap> Picture;
    // Soft and explicit masks: A8 alpha at the mask's own resolution, stretched over the whole
    // unit square and drawn with the picture.
    std::unique_ptr<TPDFBitmap> Mask;
    bool Stencil = false;
    // Enlargements are interpolated only for /Interpolate true pictures of more than one bit.
    bool SmoothWhenEnlarged = false;
    // The part of the unit square's height, from the top, that the picture covers: less than 1
    // when the data ran out before the last row (the rest stays unpainted).
    double Coverage = 1.0;
    // True when the picture or its mask holds fewer pixels than the image's samples (reduced
    // for a draw of TargetWidth × TargetHeight device pixels): good only for draws no larger.
    bool Reduced = false;
    double TargetWidth = 0;
    double TargetHeight = 0;

    std::size_t Bytes() const noexcept;
};

// An inline image read from a content stream (BI ... ID ... EI): its dictionary with the
// abbreviations expanded, as PDF objects owned by the store that parsed them, and its data.
struct TPDFInlineImage
{
    TPDFDictionary* Dictionary = nullptr;
    std::string Data;
    std::size_t DataStart = 0;
    std::size_t DataEnd = 0;
};

// Reads the inline image whose dictionary starts at `position` (just after BI) into `image`
// and moves `position` past its EI. `resources` (may be null) resolves named colour spaces
// for the expected data size. Returns false, with `position` at the end of the content, when
// no end of the data can be found.
bool ParseInlineImage(std::string_view content, std::size_t& position, TPDFStructure& store,
                      const TPDFDictionary* resources, TPDFInlineImage& image);

// Decodes one image. Damaged or refused images give an empty result (no picture); this never
// throws for damaged input.
class TPDFImageDecoder
{
public:
    // Spaces are resolved through `spaces` (the renderer's cache) and converted with `manager`.
    TPDFImageDecoder(TPDFColorSpaceCache& spaces, TPDFSimpleColorManager& manager);

    // An image XObject (or the stream of a mask).
    TPDFDecodedImage DecodeImage(TPDFStream& image);
    // An inline image; `resources` names its colour space when it is not a device space.
    TPDFDecodedImage DecodeInlineImage(const TPDFInlineImage& image,
                                       const TPDFDictionary* resources);

    // The size the image will be drawn at, in device pixels: DCT images much larger than that
    // are decoded at a reduced scale. 0 decodes at full size.
    void SetTargetSize(double width, double height) noexcept
    {
        FTargetWidth = width;
        FTargetHeight = height;
    }

    // Grey pictures (every sample value maps to a grey) come as A8 grey levels, a quarter of
    // the memory, for canvases that draw them (TPDFGenericCanvas::DrawsGrayPictures).
    void SetGrayPictures(bool on) noexcept { FGrayPictures = on; }

    // Off, samples are held whole before they become a picture, within the old sample
    // budget: the reference the streamed rows are compared with in tests.
    void SetStreamRows(bool on) noexcept { FStreamRows = on; }

    // The last reason an image was not drawn, for tests and diagnostics.
    const std::string& LastError() const noexcept { return FLastError; }

private:
    TPDFDecodedImage Decode(TPDFDictionary& dictionary, std::string_view data,
                            TPDFColorSpace* inlineSpace);
    // With `directRGB` or `directGray` a JPEG of three or one components may come as the
    // finished picture (TSampleImage::Picture) instead of samples.
    bool ReadSamples(const TPDFDictionary& dictionary, std::string_view rawData, bool oneBit,
                     TPDFColorSpace* space, TSampleImage& samples, TJPXPicture& jpx,
                     std::string& codecName, bool directRGB = false, bool directGray = false,
                     TSampleStream* stream = nullptr);
    // The samples of a mask or soft mask: one component, else false.
    bool ReadMaskSamples(const TPDFDictionary& dictionary, std::string_view rawData, bool stencil,
                         TSampleImage& samples, TSampleStream* stream = nullptr);
    // The picture of samples held whole, or of rows read through `stream` when it is active,
    // reduced by `reduction`; with `reducible` reduced further when the picture would not fit
    // otherwise (the reduction applied is written back). A picture that cannot be held fails
    // the page.
    std::unique_ptr<TPDFBitmap> Picture(const TSampleImage& samples, const TSampleStream& stream,
                                        TPDFColorSpace& space, const TDecodeRanges& decode,
                                        std::span<const int> colorKey, TReduction& reduction,
                                        bool grayAllowed, bool reducible);
    // The same for stencils; `coverage` is the share of the height the picture covers.
    std::unique_ptr<TPDFBitmap> StencilPicture(const TSampleImage& samples,
                                               const TSampleStream& stream, bool decodeInverted,
                                               double& coverage);
    std::unique_ptr<TPDFBitmap> DecodeSoftMask(const TPDFDictionary& dictionary,
                                               std::string_view rawData);
    TAlphaPlane DecodeAlpha(const TPDFDictionary& dictionary, std::string_view rawData,
                            bool stencil);
    std::unique_ptr<TPDFBitmap> DecodeMaskPicture(const TPDFDictionary& dictionary,
                                                  std::string_view rawData);
    TReduction Reduction(int width, int height) noexcept;
    void MarkTarget(TPDFDecodedImage& result) const noexcept;

    TPDFColorSpaceCache& FSpaces;
    TPDFSimpleColorManager& FManager;
    std::string FLastError;
    int FDepth = 0;
    double FTargetWidth = 0;
    double FTargetHeight = 0;
    bool FReduced = false;
    bool FGrayPictures = false;
    bool FStreamRows = true;
};

} // namespace vintrel
