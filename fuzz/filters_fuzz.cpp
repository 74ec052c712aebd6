// Runs the stream filters over arbitrary data. The first byte picks the filter, the next four
// pick predictor parameters; the rest is the data.
#include "vintrel/reader/Filters.h"
#include "vintrel/reader/PDFObject.h"

#include <cstdint>
#include <string>
#include <string_view>

using namespace vintrel;

namespace {

// Small caps keep every run fast; the bound logic is the same as for the real cap.
constexpr std::size_t FuzzOutputCap = std::size_t{1} << 22;

std::int32_t Parameter(std::uint8_t byte, std::int32_t range)
{
    // Mostly small values, with zero, negative and huge ones in reach.
    switch (byte >> 6) {
    case 0:
        return byte % range;
    case 1:
        return -static_cast<std::int32_t>(byte & 0x3F);
    case 2:
        return 1 + (byte & 0x3F);
    default:
        return 0x7FFFFFF0 + (byte & 0x0F);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    const std::uint8_t selector = data[0];
    TPDFFlateParms parms;
    const std::uint8_t predictors[] = {1, 2, 10, 11, 12, 13, 14, 15};
    parms.Predictor = (data[1] & 0x80) != 0 ? Parameter(data[1], 20) : predictors[data[1] & 7];
    parms.Colors = Parameter(data[2], 5);
    parms.BitsPerComponent = (data[3] & 0x80) != 0 ? Parameter(data[3], 17) : 1 << (data[3] % 5);
    parms.Columns = Parameter(data[4], 64);
    const std::string_view body(reinterpret_cast<const char*>(data + 5), size - 5);

    switch (selector % 8) {
    case 0:
        InflateData(body, FuzzOutputCap);
        break;
    case 1:
        InflateWithPredictor(body, parms, FuzzOutputCap);
        break;
    case 2:
        ApplyPredictor(body, parms);
        break;
    case 3:
        TPDFLZWDecompressor((selector & 0x10) == 0, (selector & 0x20) == 0)
            .Decompress(body, parms, FuzzOutputCap);
        break;
    case 4:
        DecodeASCII85(body, FuzzOutputCap);
        break;
    case 5: {
        const std::string encoded = EncodeASCII85(body);
        if (DecodeASCII85(encoded) != body)
            __builtin_trap();
        const std::string deflated = DeflateData(body, selector >> 6);
        if (InflateData(deflated) != body)
            __builtin_trap();
        break;
    }
    case 6:
        DecodeASCIIHex(body);
        break;
    default: {
        // A stream whose dictionary comes from the data: the text up to the first NUL byte.
        const std::size_t split = body.find('\0');
        if (split == std::string_view::npos)
            break;
        TPDFStructure store;
        TPDFObject* dictionary = store.ParseObject(body.substr(0, split));
        if (dictionary != nullptr && dictionary->AsDictionary() != nullptr)
            store.NewStream(dictionary->AsDictionary(), std::string(body.substr(split + 1)))
                ->GetDecodedData();
        break;
    }
    }
    return 0;
}
