// Stream filter routines shared by the loader, the renderer and the image decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vintrel {

// Decoded output of one stream never exceeds this; beyond it the data counts as damaged.
inline constexpr std::size_t MaxDecodedStreamSize = std::size_t{1} << 30;

struct TPDFFlateParms
{
    std::int32_t Predictor = 1;
    std::int32_t Colors = 1;
    std::int32_t BitsPerComponent = 8;
    std::int32_t Columns = 1;
};
using TPDFLZWParms = TPDFFlateParms;

// Every decoder takes an output cap: output that would grow beyond it makes the data count as
// damaged (empty result). Callers that know the expected size (images) may pass a smaller one.

// zlib format; damaged data gives empty output, data cut short the bytes before the cut.
// `sizeHint`, the output size a caller expects (an image's rows), sizes the buffer up front;
// it does not limit the output.
std::string InflateData(std::string_view data, std::size_t maxOutput = MaxDecodedStreamSize,
                        std::size_t sizeHint = 0);
std::string InflateWithPredictor(std::string_view data, const TPDFFlateParms& parms,
                                 std::size_t maxOutput = MaxDecodedStreamSize,
                                 std::size_t sizeHint = 0);
// Undoes a PNG (10..15) or TIFF (2) predictor on already inflated rows; other predictor values
// only cut the data to whole rows. Parameters of 0 or below, or a row longer than the data,
// give empty output.
std::string ApplyPredictor(std::string_view data, const TPDFFlateParms& parms);
// The same, undone in the data's own buffer.
std::string ApplyPredictor(std::string&& data, const TPDFFlateParms& parms);
// levelIndex selects 0, 1, zlib's default, 9.
std::string DeflateData(std::string_view data, int levelIndex = 2);
// Empty unless the data ends with "~>".
std::string DecodeASCII85(std::string_view data, std::size_t maxOutput = MaxDecodedStreamSize);
// Lines of at most about 70 characters separated by CR LF, ending with "~>".
std::string EncodeASCII85(std::string_view data);
// The token with its angle brackets, as DecodeHexString.
std::string DecodeASCIIHex(std::string_view token);

class TPDFLZWDecompressor
{
public:
    explicit TPDFLZWDecompressor(bool msbFirst = true, bool earlyChange = true)
        : FMSBFirst(msbFirst), FEarlyChange(earlyChange)
    {
    }
    // Only Predictor 2 is applied to LZW output (byte-wise, rows of Columns bytes).
    std::string Decompress(std::string_view data, const TPDFLZWParms& parms,
                           std::size_t maxOutput = MaxDecodedStreamSize);

private:
    bool FMSBFirst;
    bool FEarlyChange;
};

} // namespace vintrel
