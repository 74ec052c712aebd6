// Reading image dictionaries, running their filters and choosing the codec (ISO 32000-1 8.9.5,
// 7.4).
#include "ImageInternal.h"

#include "vintrel/reader/Filters.h"
#include "vintrel/reader/PDFObject.h"
#include "vintrel/reader/PageSignals.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace vintrel {

namespace {

// No sound image chains more than a handful of filters.
constexpr std::size_t MaxImageFilters = 32;
// An image's mask has no mask of its own; one level of nesting is all a sound file uses.
constexpr int MaxMaskDepth = 1;

struct TFilterStep
{
    std::string Name;
    const TPDFDictionary* Parms = nullptr;
};

std::string FullFilterName(std::string name)
{
    static constexpr std::pair<std::string_view, std::string_view> Abbreviations[] = {
        {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"},   {"LZW", "LZWDecode"},
        {"Fl", "FlateDecode"},     {"RL", "RunLengthDecode"},  {"CCF", "CCITTFaxDecode"},
        {"DCT", "DCTDecode"},      {"JPEGDecode", "DCTDecode"}};
    for (const auto& [shortName, full] : Abbreviations) {
        if (name == shortName)
            return std::string(full);
    }
    return name;
}

std::vector<TFilterStep> ReadFilters(const TPDFDictionary& dictionary)
{
    std::vector<TFilterStep> steps;
    TPDFObject* filter = dictionary.GetValue("Filter");
    if (filter != nullptr && filter->AsName() != nullptr) {
        steps.push_back({FullFilterName(filter->AsName()->Value), nullptr});
    } else if (filter != nullptr && filter->AsArray() != nullptr) {
        TPDFArray* list = filter->AsArray();
        for (int i = 0; i < list->Count() && steps.size() < MaxImageFilters; ++i) {
            TPDFObject* item = list->ItemResolved(i);
            steps.push_back({item != nullptr && item->AsName() != nullptr
                                 ? FullFilterName(item->AsName()->Value)
                                 : std::string(),
                             nullptr});
        }
    }
    TPDFObject* parms = dictionary.GetValue("DecodeParms");
    if (parms == nullptr)
        parms = dictionary.GetValue("DP");
    if (parms != nullptr && parms->AsDictionary() != nullptr && !steps.empty()) {
        steps[0].Parms = parms->AsDictionary();
    } else if (parms != nullptr && parms->AsArray() != nullptr) {
        TPDFArray* list = parms->AsArray();
        for (int i = 0; i < list->Count() && static_cast<std::size_t>(i) < steps.size(); ++i) {
            TPDFObject* item = list->ItemResolved(i);
            if (item != nullptr)
                steps[static_cast<std::size_t>(i)].Parms = item->AsDictionary();
        }
    }
    return steps;
}

int ParmInt(const TPDFDictionary* parms, std::string_view key, int fallback)
{
    if (parms == nullptr)
        return fallback;
    TPDFObject* value = parms->GetValue(key);
    return value != nullptr && value->AsNumeric() != nullptr ? value->AsNumeric()->AsInteger()
                                                             : fallback;
}

std::string RunLengthDecode(std::string_view data, std::size_t cap)
{
    std::string out;
    std::size_t i = 0;
    while (i < data.size()) {
        const auto length = static_cast<unsigned char>(data[i++]);
        if (length == 128)
            break;
        if (length < 128) {
            const std::size_t n = std::min<std::size_t>(length + 1u, data.size() - i);
            out.append(data.substr(i, n));
            i += n;
        } else if (i < data.size()) {
            out.append(257u - length, data[i++]);
        }
        if (out.size() > cap)
            return {};
    }
    return out;
}

// One general filter; codecs and unknown names leave the data as it is. `rows` and
// `rowBytes` give the size the samples take when this filter's output is the samples.
std::string RunFilter(const TFilterStep& step, std::string data, std::size_t cap,
                      std::size_t rows = 0, std::size_t rowBytes = 0)
{
    const std::string& name = step.Name;
    if (name == "FlateDecode") {
        TPDFFlateParms flate;
        flate.Predictor = ParmInt(step.Parms, "Predictor", 1);
        if (flate.Predictor < 2)
            return InflateData(data, cap, rows * rowBytes);
        flate.Colors = ParmInt(step.Parms, "Colors", 1);
        flate.BitsPerComponent = ParmInt(step.Parms, "BitsPerComponent", 8);
        flate.Columns = ParmInt(step.Parms, "Columns", 1);
        // PNG predictors tag every row with one byte.
        return InflateWithPredictor(data, flate, cap,
                                    rows * (rowBytes + (flate.Predictor >= 10 ? 1 : 0)));
    }
    if (name == "LZWDecode") {
        TPDFLZWParms lzw;
        lzw.Predictor = ParmInt(step.Parms, "Predictor", 1);
        lzw.Colors = ParmInt(step.Parms, "Colors", 1);
        lzw.BitsPerComponent = ParmInt(step.Parms, "BitsPerComponent", 8);
        lzw.Columns = ParmInt(step.Parms, "Columns", 1);
        const bool early = ParmInt(step.Parms, "EarlyChange", 1) == 1;
        std::string out = TPDFLZWDecompressor(true, early).Decompress(data, lzw, cap);
        if (lzw.Predictor >= 10)
            return ApplyPredictor(std::move(out), lzw);
        return out;
    }
    if (name == "ASCIIHexDecode")
        return DecodeASCIIHex("<" + data + ">");
    if (name == "ASCII85Decode")
        return DecodeASCII85(data, cap);
    if (name == "RunLengthDecode")
        return RunLengthDecode(data, cap);
    return data;
}

bool IsCodec(std::string_view name)
{
    return name == "DCTDecode" || name == "JPXDecode" || name == "CCITTFaxDecode" ||
           name == "JBIG2Decode";
}

bool ReadBool(const TPDFDictionary& dictionary, std::string_view key)
{
    TPDFObject* value = dictionary.GetValue(key);
    return value != nullptr && value->AsBoolean() != nullptr && value->AsBoolean()->Value;
}

std::vector<double> ReadNumbers(TPDFArray* array)
{
    std::vector<double> numbers;
    if (array == nullptr)
        return numbers;
    // Decode and Mask arrays hold two numbers per component, at most 32 components.
    for (int i = 0; i < array->Count() && i < 2 * MaxColorComponents; ++i) {
        const double v = array->NumberAt(i, std::nan(""));
        if (!std::isfinite(v))
            return {};
        numbers.push_back(v);
    }
    return numbers;
}

TDecodeRanges DecodeFor(const TPDFDictionary& dictionary, TPDFColorSpace& space, int components,
                        int bits)
{
    TDecodeRanges ranges;
    const std::vector<double> numbers = ReadNumbers(dictionary.GetArray("Decode"));
    const bool given = numbers.size() >= static_cast<std::size_t>(2 * components);
    for (int c = 0; c < components; ++c) {
        if (given) {
            ranges.Min.push_back(numbers[static_cast<std::size_t>(2 * c)]);
            ranges.Max.push_back(numbers[static_cast<std::size_t>(2 * c + 1)]);
        } else {
            const auto [lo, hi] = space.DefaultDecode(c, bits);
            ranges.Min.push_back(lo);
            ranges.Max.push_back(hi);
        }
    }
    return ranges;
}

// One-bit fax rows are held whole: up to 2^31 samples, 256 MB, an A0 page at 1200 dpi.
constexpr std::int64_t MaxFaxPixels = std::int64_t{1} << 31;

std::string TooLargeReason(std::int64_t width, std::int64_t height)
{
    return "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
           " samples is too large to draw";
}

// The smallest reduction from `r` up that brings a picture of width × height samples within
// the image budget: beyond it a picture is averaged further rather than left out, however
// large it is drawn.
TReduction FitReduction(int width, int height, TReduction r) noexcept
{
    int fx = std::max(1, r.X);
    int fy = std::max(1, r.Y);
    // Sides are at most 2^20 samples, so no factor passes 2^20 / MaxSide, about 32, before
    // the sides fit, and 64 more steps bring any area of 2^40 within 2^28.
    while ((width + fx - 1) / fx > TPDFBitmap::MaxSide)
        ++fx;
    while ((height + fy - 1) / fy > TPDFBitmap::MaxSide)
        ++fy;
    for (int i = 0; i < 128 && !WithinImageBudget((width + fx - 1) / fx, (height + fy - 1) / fy);
         ++i) {
        ++fx;
        ++fy;
    }
    return {fx, fy};
}

bool DecodeInverts(const TPDFDictionary& dictionary)
{
    const std::vector<double> numbers = ReadNumbers(dictionary.GetArray("Decode"));
    return numbers.size() >= 2 && numbers[0] > numbers[1];
}

} // namespace

TPDFImageDecoder::TPDFImageDecoder(TPDFColorSpaceCache& spaces, TPDFSimpleColorManager& manager)
    : FSpaces(spaces), FManager(manager)
{
}

TPDFDecodedImage TPDFImageDecoder::DecodeImage(TPDFStream& image)
{
    if (image.Dictionary == nullptr)
        return {};
    return Decode(*image.Dictionary, image.RawData, nullptr);
}

bool TPDFImageDecoder::ReadSamples(const TPDFDictionary& dictionary, std::string_view rawData,
                                   bool oneBit, TPDFColorSpace* space, TSampleImage& samples,
                                   TJPXPicture& jpx, std::string& codecName, bool directRGB,
                                   bool directGray, TSampleStream* stream)
{
    const std::int64_t width = dictionary.GetInteger("Width", 0);
    const std::int64_t height = dictionary.GetInteger("Height", 0);
    const int bits = oneBit ? 1 : dictionary.GetInteger("BitsPerComponent", 8);
    if (width <= 0 || height <= 0) {
        FLastError = "image without a size";
        return false;
    }
    if (width > MaxSampleSide || height > MaxSampleSide) {
        FLastError = "image too large";
        return false;
    }

    // The filter chain up to the first codec; filters after a codec are not applied. Raw
    // samples never need more than their rows: output far beyond that is damaged data.
    const std::vector<TFilterStep> steps = ReadFilters(dictionary);
    const TFilterStep* codec = nullptr;
    for (const TFilterStep& step : steps) {
        if (IsCodec(step.Name)) {
            codec = &step;
            break;
        }
    }
    const int components = space != nullptr ? space->ComponentCount() : 1;
    const auto rowBytes =
        static_cast<std::size_t>((width * components * std::clamp(bits, 1, 16) + 7) / 8);
    const std::size_t expected = rowBytes * static_cast<std::size_t>(height);
    const std::size_t cap = std::min<std::size_t>(MaxDecodedStreamSize, 2 * expected + (1u << 20));

    int scaleDenominator = 1;
    if (codec != nullptr && codec->Name == "DCTDecode" && FTargetWidth > 0 &&
        FTargetHeight > 0 && FDepth == 0) {
        // libjpeg reduces by 1/2, 1/4 or 1/8 while decoding: only while the picture keeps
        // at least twice the pixels it is drawn with, so filtering still has work to do.
        while (scaleDenominator < 8 &&
               static_cast<double>(width) / (scaleDenominator * 2) >= 2 * FTargetWidth &&
               static_cast<double>(height) / (scaleDenominator * 2) >= 2 * FTargetHeight)
            scaleDenominator *= 2;
    }
    const bool dctRows = codec != nullptr && codec->Name == "DCTDecode" && stream != nullptr;
    if ((codec != nullptr && !dctRows) || stream == nullptr) {
        // Held whole: JPEGs at the scale they are decoded at; fax rows at one bit a sample,
        // so a page-sized scan at printing resolution fits.
        const std::int64_t w = (width + scaleDenominator - 1) / scaleDenominator;
        const std::int64_t h = (height + scaleDenominator - 1) / scaleDenominator;
        const bool fax = codec != nullptr && codec->Name == "CCITTFaxDecode";
        if (!(fax ? w * h <= MaxFaxPixels : WithinSampleBudget(w, h))) {
            FLastError = "image too large";
            NotePageFailure(TooLargeReason(width, height));
            return false;
        }
    }

    if (codec == nullptr && stream != nullptr) {
        // Every step but the last runs whole (they leave compressed data, or samples no larger
        // than their input); the last runs while the picture takes its rows.
        const auto last = static_cast<std::ptrdiff_t>(steps.size()) - 1;
        std::string data;
        std::string_view view = rawData;
        for (std::ptrdiff_t i = 0; i < last; ++i) {
            data = RunFilter(steps[static_cast<std::size_t>(i)],
                             i == 0 ? std::string(rawData) : std::move(data), cap, 0, rowBytes);
            view = data;
        }
        *stream = {};
        if (last >= 0) {
            const TFilterStep& step = steps.back();
            if (step.Name == "FlateDecode") {
                stream->Filter = TSampleStream::TFilter::Flate;
                stream->Predictor.Predictor = ParmInt(step.Parms, "Predictor", 1);
                stream->Predictor.Colors = ParmInt(step.Parms, "Colors", 1);
                stream->Predictor.BitsPerComponent = ParmInt(step.Parms, "BitsPerComponent", 8);
                stream->Predictor.Columns = ParmInt(step.Parms, "Columns", 1);
            } else if (step.Name == "RunLengthDecode") {
                stream->Filter = TSampleStream::TFilter::RunLength;
            } else if (step.Name == "LZWDecode" && ParmInt(step.Parms, "Predictor", 1) < 10) {
                stream->Filter = TSampleStream::TFilter::LZW;
                stream->LZWEarlyChange = ParmInt(step.Parms, "EarlyChange", 1) == 1;
                stream->Predictor.Predictor = ParmInt(step.Parms, "Predictor", 1);
                stream->Predictor.Columns = ParmInt(step.Parms, "Columns", 1);
            } else {
                data = RunFilter(step, last == 0 ? std::string(rawData) : std::move(data), cap,
                                 static_cast<std::size_t>(height), rowBytes);
                view = data;
            }
        }
        // Pictures beyond what was once held whole have a cap of their own size.
        stream->Cap = stream->Filter == TSampleStream::TFilter::None
                          ? cap
                          : std::max(cap, expected + (std::size_t{1} << 20));
        if (view.data() == data.data()) {
            stream->Owned = std::move(data);
            stream->Data = stream->Owned;
        } else {
            stream->Data = view;
        }
        stream->Active = true;
        samples.Components = components;
        samples.Bits = bits;
        samples.Width = static_cast<int>(width);
        samples.Height = static_cast<int>(height);
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) {
            FLastError = "unsupported bits per component";
            return false;
        }
        return true;
    }

    std::string data(rawData);
    for (const TFilterStep& step : steps) {
        if (&step == codec)
            break;
        // The last step, reached with no codec before it, makes the samples themselves.
        const bool last = &step == &steps.back();
        data = RunFilter(step, std::move(data), cap, last ? static_cast<std::size_t>(height) : 0,
                         rowBytes);
    }
    codecName = codec != nullptr ? codec->Name : std::string();
    if (codec == nullptr) {
        samples.Owned = std::move(data);
        samples.Components = components;
        samples.Bits = bits;
        samples.Width = static_cast<int>(width);
        samples.Height = static_cast<int>(height);
    } else if (codecName == "DCTDecode") {
        TDCTOptions options;
        options.ColorTransform = ParmInt(codec->Parms, "ColorTransform", -1);
        options.ScaleDenominator = scaleDenominator;
        options.DirectRGB = directRGB;
        options.DirectGray = directGray;
        options.GrayAsLevels = FGrayPictures;
        options.TargetWidth = FTargetWidth;
        options.TargetHeight = FTargetHeight;
        TDCTShape shape;
        if (stream != nullptr && ReadDCTShape(data, options, shape) && !shape.Direct) {
            // Converted a scanline at a time: the samples are never held whole, only the
            // picture made of them, which is reduced further when it would not fit.
            FReduced = FReduced || options.ScaleDenominator > 1;
            *stream = {};
            stream->Filter = TSampleStream::TFilter::DCT;
            stream->DCT = options;
            stream->Owned = std::move(data);
            stream->Data = stream->Owned;
            stream->Active = true;
            samples.Components = shape.Components;
            samples.Bits = 8;
            samples.Width = shape.Width;
            samples.Height = shape.Height;
            return true;
        }
        if (!DecodeDCT(data, options, samples, FLastError)) {
            if (FLastError == "image too large")
                NotePageFailure(TooLargeReason(width, height));
            return false;
        }
        FReduced = FReduced || options.ScaleDenominator > 1;
    } else if (codecName == "JPXDecode") {
        const bool indexed = space != nullptr && space->Family() == TPDFColorFamily::Indexed;
        // A picture drawn small is read at a lower resolution level, never held at full size;
        // not masks (reduced for the picture they belong to), keyed pictures (never averaged)
        // or pictures taken back from a matte (at full size).
        TJPXTarget target;
        TPDFObject* maskObject = dictionary.GetValue("Mask");
        const TPDFStream* smask = dictionary.GetStream("SMask");
        const bool averaged = FDepth == 0 && !oneBit &&
                              (maskObject == nullptr || maskObject->AsArray() == nullptr) &&
                              (smask == nullptr || smask->Dictionary == nullptr ||
                               smask->Dictionary->GetValue("Matte") == nullptr);
        if (averaged) {
            target.Width = FTargetWidth;
            target.Height = FTargetHeight;
            target.GrayAsLevels = FGrayPictures;
            target.Averaged = true;
        }
        if (!DecodeJPX(data, jpx, FLastError, indexed, target)) {
            // Past the budget even at the level the draw allows: the page fails with the
            // reason rather than lose the picture.
            if (FLastError == "image too large")
                NotePageFailure(TooLargeReason(width, height));
            return false;
        }
        FReduced = FReduced || jpx.Level > 0;
        samples = std::move(jpx.Samples);
    } else if (codecName == "CCITTFaxDecode") {
        if (!DecodeFaxImage(data, codec->Parms, static_cast<int>(width), static_cast<int>(height),
                            samples, FLastError))
            return false;
    } else if (codecName == "JBIG2Decode") {
        if (!DecodeJBIG2Image(data, codec->Parms, samples, FLastError))
            return false;
    }
    samples.ViewOwned();
    if (samples.Bits != 1 && samples.Bits != 2 && samples.Bits != 4 && samples.Bits != 8 &&
        samples.Bits != 16) {
        FLastError = "unsupported bits per component";
        return false;
    }
    const bool faxRows = codecName == "CCITTFaxDecode" && samples.Bits == 1;
    if (!(faxRows ? std::int64_t{samples.Width} * samples.Height <= MaxFaxPixels
                  : WithinSampleBudget(samples.Width, samples.Height))) {
        FLastError = "image too large";
        NotePageFailure(TooLargeReason(samples.Width, samples.Height));
        return false;
    }
    return true;
}

bool TPDFImageDecoder::ReadMaskSamples(const TPDFDictionary& dictionary, std::string_view rawData,
                                       bool stencil, TSampleImage& samples,
                                       TSampleStream* stream)
{
    TJPXPicture jpx;
    std::string codecName;
    return ReadSamples(dictionary, rawData, stencil, nullptr, samples, jpx, codecName, false,
                       false, stream) &&
           samples.Components == 1;
}

TAlphaPlane TPDFImageDecoder::DecodeAlpha(const TPDFDictionary& dictionary,
                                          std::string_view rawData, bool stencil)
{
    TSampleImage samples;
    if (!ReadMaskSamples(dictionary, rawData, stencil, samples))
        return {};
    if (stencil) {
        if (samples.Bits != 1)
            return {};
        return {StencilCoverage(samples, DecodeInverts(dictionary)), samples.Width, samples.Height};
    }
    const std::vector<double> numbers = ReadNumbers(dictionary.GetArray("Decode"));
    const bool given = numbers.size() >= 2;
    return {GrayLevels(samples, given ? numbers[0] : 0.0, given ? numbers[1] : 1.0), samples.Width,
            samples.Height};
}

std::unique_ptr<TPDFBitmap> TPDFImageDecoder::DecodeSoftMask(const TPDFDictionary& dictionary,
                                                             std::string_view rawData)
{
    TSampleImage samples;
    TSampleStream stream;
    if (!ReadMaskSamples(dictionary, rawData, false, samples, FStreamRows ? &stream : nullptr))
        return {};
    // Reduced while its rows are read: a mask of a poster-sized picture is never held whole.
    TPDFColorSpace& gray = FSpaces.DeviceGray();
    TReduction reduction = Reduction(samples.Width, samples.Height);
    return Picture(samples, stream, gray, DecodeFor(dictionary, gray, 1, samples.Bits), {},
                   reduction, true, true);
}

std::unique_ptr<TPDFBitmap> TPDFImageDecoder::Picture(const TSampleImage& samples,
                                                      const TSampleStream& stream,
                                                      TPDFColorSpace& space,
                                                      const TDecodeRanges& decode,
                                                      std::span<const int> colorKey,
                                                      TReduction& reduction, bool grayAllowed,
                                                      bool reducible)
{
    const int rows = stream.Active ? MaxStreamRows(stream, samples.RowBytes(), samples.Height)
                                   : samples.RowsPresent();
    if (rows <= 0)
        return {};
    auto converter = std::make_unique<TSampleConverter>(samples.Width, samples.Components,
                                                        samples.Bits, space, FManager, decode,
                                                        colorKey, reduction, grayAllowed);
    if (!WithinImageBudget(converter->OutputWidth(), converter->OutputRows(rows))) {
        const TReduction fitted = FitReduction(samples.Width, rows, reduction);
        if (!reducible || !fitted.Any()) {
            FLastError = "image too large";
            NotePageFailure(TooLargeReason(samples.Width, samples.Height));
            return {};
        }
        reduction = fitted;
        FReduced = true;
        converter = std::make_unique<TSampleConverter>(samples.Width, samples.Components,
                                                       samples.Bits, space, FManager, decode,
                                                       colorKey, reduction, grayAllowed);
    }
    if (!stream.Active)
        return ConvertSamples(samples, space, FManager, decode, colorKey, reduction, grayAllowed);
    if (!converter->Start(rows))
        return {};
    if (!RunSampleStream(stream, samples.RowBytes(), samples.Height, *converter))
        return {};
    return converter->Finish();
}

std::unique_ptr<TPDFBitmap> TPDFImageDecoder::StencilPicture(const TSampleImage& samples,
                                                             const TSampleStream& stream,
                                                             bool decodeInverted,
                                                             double& coverage)
{
    TReduction reduction = Reduction(samples.Width, samples.Height);
    const auto fits = [&](TReduction r) {
        return WithinImageBudget((samples.Width + r.X - 1) / r.X,
                                 (samples.Height + r.Y - 1) / r.Y);
    };
    if (!fits(reduction)) {
        reduction = FitReduction(samples.Width, samples.Height, reduction);
        if (!reduction.Any() || !fits(reduction)) {
            FLastError = "image too large";
            NotePageFailure(TooLargeReason(samples.Width, samples.Height));
            return {};
        }
        FReduced = true;
    }
    if (!stream.Active)
        return StencilBitmap(samples, decodeInverted, reduction);
    // Pictures beyond what was once held whole get room only for the rows their data can
    // fill: a tiny file claiming a vast stencil allocates little.
    const int rows = WithinSampleBudget(samples.Width, samples.Height)
                         ? samples.Height
                         : MaxStreamRows(stream, samples.RowBytes(), samples.Height);
    TStencilConverter converter(samples.Width, samples.Height, decodeInverted, reduction);
    if (!converter.Start(rows))
        return {};
    if (!RunSampleStream(stream, samples.RowBytes(), samples.Height, converter)) {
        // Damaged data paints nothing, over the whole picture as before.
        TStencilConverter empty(samples.Width, samples.Height, decodeInverted, reduction);
        empty.Start(samples.Height);
        return empty.Finish();
    }
    coverage = converter.Coverage();
    return converter.Finish();
}

TReduction TPDFImageDecoder::Reduction(int width, int height) noexcept
{
    // Masks are reduced for the image they belong to, which set the target; they are held as
    // one byte a pixel.
    const TReduction r = ReductionFor(width, height, FTargetWidth, FTargetHeight, 1);
    FReduced = FReduced || r.Any();
    return r;
}

void TPDFImageDecoder::MarkTarget(TPDFDecodedImage& result) const noexcept
{
    // A picture holding less than the image's samples serves only draws no larger than this.
    result.Reduced = FReduced;
    result.TargetWidth = FTargetWidth;
    result.TargetHeight = FTargetHeight;
}

std::unique_ptr<TPDFBitmap> TPDFImageDecoder::DecodeMaskPicture(const TPDFDictionary& dictionary,
                                                                std::string_view rawData)
{
    TSampleImage samples;
    TSampleStream stream;
    if (!ReadMaskSamples(dictionary, rawData, true, samples, FStreamRows ? &stream : nullptr) || samples.Bits != 1)
        return {};
    double coverage = 1.0;
    return StencilPicture(samples, stream, DecodeInverts(dictionary), coverage);
}

TPDFDecodedImage TPDFImageDecoder::DecodeInlineImage(const TPDFInlineImage& image,
                                                     const TPDFDictionary* resources)
{
    if (image.Dictionary == nullptr)
        return {};
    // Inline dictionaries are short-lived: their spaces are parsed here, never cached by
    // object identity; a named space comes from the resources and is cached as usual.
    std::unique_ptr<TPDFColorSpace> owned;
    TPDFColorSpace* space = nullptr;
    if (TPDFObject* object = image.Dictionary->GetValue("ColorSpace")) {
        if (TPDFName* name = object->AsName()) {
            const std::string& n = name->Value;
            if (n == "DeviceGray")
                space = &FSpaces.DeviceGray();
            else if (n == "DeviceRGB")
                space = &FSpaces.DeviceRGB();
            else if (n == "DeviceCMYK")
                space = &FSpaces.DeviceCMYK();
            else if (TPDFDictionary* spaces =
                         resources != nullptr ? resources->GetDictionary("ColorSpace") : nullptr) {
                if (TPDFObject* entry = spaces->GetValue(n, false))
                    space = &FSpaces.FromObject(entry);
            }
        } else {
            owned = ParseColorSpace(object, FManager);
            space = owned.get();
        }
        if (space == nullptr) {
            FLastError = "inline image colour space unknown";
            return {};
        }
    }
    return Decode(*image.Dictionary, image.Data, space);
}

TPDFDecodedImage TPDFImageDecoder::Decode(TPDFDictionary& dictionary, std::string_view rawData,
                                          TPDFColorSpace* inlineSpace)
{
    FLastError.clear();
    FReduced = false;
    TPDFDecodedImage result;
    try {
        const bool stencil = ReadBool(dictionary, "ImageMask");

        // The colour space; stencils have none.
        TPDFColorSpace* space = inlineSpace;
        if (space == nullptr && !stencil) {
            TPDFObject* object = dictionary.GetValue("ColorSpace");
            if (object != nullptr)
                space = &FSpaces.FromObject(object);
        }
        if (space != nullptr && space->Family() == TPDFColorFamily::Pattern)
            space = nullptr;
        if (stencil)
            space = nullptr;

        // A JPEG whose samples need no conversion may come as the finished picture: none of
        // Decode, a colour key or a matte, and a space (or none, which the JPEG then sets)
        // that keeps 8-bit samples as they are.
        TPDFStream* smaskStream = dictionary.GetStream("SMask");
        TPDFObject* maskObject = dictionary.GetValue("Mask");
        const bool plain =
            !stencil && FDepth == 0 && dictionary.GetValue("Decode") == nullptr &&
            (maskObject == nullptr || maskObject->AsArray() == nullptr || smaskStream != nullptr) &&
            (smaskStream == nullptr || smaskStream->Dictionary == nullptr ||
             smaskStream->Dictionary->GetValue("Matte") == nullptr);
        TPDFColorSpace& rgbSpace = space != nullptr ? *space : FSpaces.DeviceRGB();
        TPDFColorSpace& graySpace = space != nullptr ? *space : FSpaces.DeviceGray();
        const bool directRGB =
            plain && rgbSpace.ComponentCount() == 3 && EightBitSamplesUnchanged(rgbSpace);
        const bool directGray =
            plain && graySpace.ComponentCount() == 1 && EightBitSamplesUnchanged(graySpace);

        TSampleImage samples;
        TJPXPicture jpx;
        std::string codecName;
        TSampleStream stream;
        if (!ReadSamples(dictionary, rawData, stencil, space, samples, jpx, codecName, directRGB,
                         directGray, FStreamRows ? &stream : nullptr))
            return {};

        if (stencil) {
            if (samples.Components != 1 || samples.Bits != 1) {
                FLastError = "stencil mask of more than one bit";
                return {};
            }
            double coverage = 1.0;
            result.Picture = StencilPicture(samples, stream, DecodeInverts(dictionary), coverage);
            if (!result.Picture)
                return {};
            result.Coverage = coverage;
            result.Stencil = true;
            MarkTarget(result);
            return result;
        }

        // JPX images may leave the colour space to the codestream (ISO 32000-1 8.9.5.4); a
        // codec's component count wins over a space that does not fit it.
        if (space == nullptr || space->ComponentCount() != samples.Components) {
            if (space != nullptr && codecName.empty()) {
                FLastError = "colour space does not fit the samples";
                return {};
            }
            switch (samples.Components) {
            case 1:
                space = &FSpaces.DeviceGray();
                break;
            case 3:
                space = &FSpaces.DeviceRGB();
                break;
            case 4:
                space = &FSpaces.DeviceCMYK();
                break;
            default:
                FLastError = "no colour space for the image";
                return {};
            }
        }

        std::vector<int> colorKey;
        TPDFObject* mask = dictionary.GetValue("Mask");
        TPDFStream* smask = dictionary.GetStream("SMask");
        if (smask == nullptr && mask != nullptr && mask->AsArray() != nullptr) {
            for (double v : ReadNumbers(mask->AsArray()))
                colorKey.push_back(static_cast<int>(std::lround(v)));
            if (colorKey.size() < static_cast<std::size_t>(2 * samples.Components))
                colorKey.clear();
        }
        // The soft mask wins over an explicit mask (ISO 32000-1 11.6.5.3); JPX data with its
        // own alpha uses it when asked to (SMaskInData, 8.9.5.4).
        TPDFStream* maskStream = smask != nullptr  ? smask
                                 : mask != nullptr ? mask->AsStream()
                                                   : nullptr;
        if (maskStream != nullptr && (maskStream->Dictionary == nullptr || FDepth >= MaxMaskDepth))
            maskStream = nullptr;
        std::optional<TColor> matte;
        if (smask != nullptr && maskStream != nullptr) {
            const std::vector<double> c = ReadNumbers(maskStream->Dictionary->GetArray("Matte"));
            if (c.size() == static_cast<std::size_t>(space->ComponentCount()))
                matte = space->ToColor(c);
        }

        // A pre-blended picture is taken back from its matte pixel by pixel, at full size, and
        // keyed pictures are not averaged; every other picture keeps its mask at the mask's own
        // resolution, as A8 the canvas draws the picture through.
        // One-component pictures are mostly held as grey levels (a byte a pixel), others as
        // four bytes a pixel.
        TReduction reduction;
        if (!matte && colorKey.empty() && !samples.Picture) {
            reduction = ReductionFor(samples.Width, samples.Height, FTargetWidth, FTargetHeight,
                                     samples.Components == 1 && FGrayPictures ? 1 : 4,
                                     samples.Bits == 1);
            FReduced = FReduced || reduction.Any();
        }
        std::unique_ptr<TPDFBitmap> picture = std::move(samples.Picture);
        if (!picture) {
            const TDecodeRanges decode =
                DecodeFor(dictionary, *space, samples.Components, samples.Bits);
            // Matte pictures are taken back at full size and keyed ones never averaged; any
            // other may be reduced further when it would not fit otherwise.
            picture = Picture(samples, stream, *space, decode, colorKey, reduction,
                              FGrayPictures && !matte, !matte && colorKey.empty());
        }
        if (!picture) {
            if (FLastError.empty())
                FLastError = "no image data";
            return {};
        }

        TAlphaPlane alpha;
        std::unique_ptr<TPDFBitmap> maskPicture;
        if (maskStream != nullptr) {
            ++FDepth;
            try {
                const TPDFDictionary& md = *maskStream->Dictionary;
                const bool explicitMask = smask == nullptr;
                if (matte) {
                    alpha = DecodeAlpha(md, maskStream->RawData, explicitMask);
                } else if (explicitMask) {
                    maskPicture = DecodeMaskPicture(md, maskStream->RawData);
                } else {
                    maskPicture = DecodeSoftMask(md, maskStream->RawData);
                }
            } catch (...) {
                --FDepth;
                throw;
            }
            --FDepth;
        } else if (jpx.HasAlpha && dictionary.GetInteger("SMaskInData", 0) != 0) {
            maskPicture = PlaneBitmap(jpx.Alpha, Reduction(jpx.Alpha.Width, jpx.Alpha.Height));
        }
        if (!alpha.Values.empty()) {
            if (std::unique_ptr<TPDFBitmap> masked =
                    AttachAlpha(*picture, samples.Height, alpha, matte))
                picture = std::move(masked);
        } else if (maskPicture) {
            // Rows the picture's data did not reach stay unpainted under the mask.
            result.Mask = std::move(maskPicture);
            result.Coverage = std::min(1.0, static_cast<double>(picture->Height()) *
                                                std::max(1, reduction.Y) / samples.Height);
        } else {
            result.Coverage = std::min(1.0, static_cast<double>(picture->Height()) *
                                                std::max(1, reduction.Y) / samples.Height);
        }
        MarkTarget(result);
        result.Picture = std::move(picture);
        result.SmoothWhenEnlarged = samples.Bits > 1 && ReadBool(dictionary, "Interpolate");
        return result;
    } catch (const std::bad_alloc&) {
        NoteMemoryExhausted();
        FLastError = "out of memory";
    } catch (const std::exception& e) {
        FLastError = e.what();
    }
    return {};
}

} // namespace vintrel
