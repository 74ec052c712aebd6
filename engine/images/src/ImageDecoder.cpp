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
                                   bool directGray)
{
    const std::int64_t width = dictionary.GetInteger("Width", 0);
    const std::int64_t height = dictionary.GetInteger("Height", 0);
    const int bits = oneBit ? 1 : dictionary.GetInteger("BitsPerComponent", 8);
    if (width <= 0 || height <= 0) {
        FLastError = "image without a size";
        return false;
    }
    if (!WithinSampleBudget(width, height)) {
        FLastError = "image too large";
        return false;
    }

    // The filter chain up to the first codec; filters after a codec are not applied. Raw
    // samples never need more than their rows: output far beyond that is damaged data.
    const std::vector<TFilterStep> steps = ReadFilters(dictionary);
    const int components = space != nullptr ? space->ComponentCount() : 1;
    const auto rowBytes =
        static_cast<std::size_t>((width * components * std::clamp(bits, 1, 16) + 7) / 8);
    const std::size_t expected = rowBytes * static_cast<std::size_t>(height);
    const std::size_t cap = std::min<std::size_t>(MaxDecodedStreamSize, 2 * expected + (1u << 20));
    std::string data(rawData);
    const TFilterStep* codec = nullptr;
    for (const TFilterStep& step : steps) {
        if (IsCodec(step.Name)) {
            codec = &step;
            break;
        }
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
        if (FTargetWidth > 0 && FTargetHeight > 0 && FDepth == 0) {
            // libjpeg reduces by 1/2, 1/4 or 1/8 while decoding: only while the picture keeps
            // at least twice the pixels it is drawn with, so filtering still has work to do.
            while (
                options.ScaleDenominator < 8 &&
                static_cast<double>(width) / (options.ScaleDenominator * 2) >= 2 * FTargetWidth &&
                static_cast<double>(height) / (options.ScaleDenominator * 2) >= 2 * FTargetHeight)
                options.ScaleDenominator *= 2;
        }
        options.DirectRGB = directRGB;
        options.DirectGray = directGray;
        options.GrayAsLevels = FGrayPictures;
        options.TargetWidth = FTargetWidth;
        options.TargetHeight = FTargetHeight;
        if (!DecodeDCT(data, options, samples, FLastError))
            return false;
        FReduced = FReduced || options.ScaleDenominator > 1;
    } else if (codecName == "JPXDecode") {
        const bool indexed = space != nullptr && space->Family() == TPDFColorFamily::Indexed;
        if (!DecodeJPX(data, jpx, FLastError, indexed))
            return false;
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
    if (!WithinSampleBudget(samples.Width, samples.Height)) {
        FLastError = "image too large";
        return false;
    }
    return true;
}

bool TPDFImageDecoder::ReadMaskSamples(const TPDFDictionary& dictionary, std::string_view rawData,
                                       bool stencil, TSampleImage& samples)
{
    TJPXPicture jpx;
    std::string codecName;
    return ReadSamples(dictionary, rawData, stencil, nullptr, samples, jpx, codecName) &&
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
    if (!ReadMaskSamples(dictionary, rawData, false, samples))
        return {};
    // Reduced while its rows are read: a mask of a poster-sized picture is never held whole.
    TPDFColorSpace& gray = FSpaces.DeviceGray();
    return ConvertSamples(samples, gray, FManager, DecodeFor(dictionary, gray, 1, samples.Bits), {},
                          Reduction(samples.Width, samples.Height), true);
}

TReduction TPDFImageDecoder::Reduction(int width, int height) noexcept
{
    // Masks are reduced for the image they belong to, which set the target.
    const TReduction r = ReductionFor(width, height, FTargetWidth, FTargetHeight);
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
    if (!ReadMaskSamples(dictionary, rawData, true, samples) || samples.Bits != 1)
        return {};
    return StencilBitmap(samples, DecodeInverts(dictionary),
                         Reduction(samples.Width, samples.Height));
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
        if (!ReadSamples(dictionary, rawData, stencil, space, samples, jpx, codecName, directRGB,
                         directGray))
            return {};

        if (stencil) {
            if (samples.Components != 1 || samples.Bits != 1) {
                FLastError = "stencil mask of more than one bit";
                return {};
            }
            result.Picture = StencilBitmap(samples, DecodeInverts(dictionary),
                                           Reduction(samples.Width, samples.Height));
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
        const TReduction reduction = matte || !colorKey.empty() || samples.Picture
                                         ? TReduction{}
                                         : Reduction(samples.Width, samples.Height);
        std::unique_ptr<TPDFBitmap> picture = std::move(samples.Picture);
        if (!picture) {
            const TDecodeRanges decode =
                DecodeFor(dictionary, *space, samples.Components, samples.Bits);
            picture = ConvertSamples(samples, *space, FManager, decode, colorKey, reduction,
                                     FGrayPictures && !matte);
        }
        if (!picture) {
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
