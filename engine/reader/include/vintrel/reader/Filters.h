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

std::string InflateData(std::string_view data);
std::string InflateWithPredictor(std::string_view data, const TPDFFlateParms& parms);
// Undoes a PNG (10..15) or TIFF (2) predictor on already inflated rows.
std::string ApplyPredictor(std::string_view data, const TPDFFlateParms& parms);
// levelIndex selects 0, 1, zlib's default, 9.
std::string DeflateData(std::string_view data, int levelIndex = 2);
std::string DecodeASCII85(std::string_view data);
std::string EncodeASCII85(std::string_view data);
std::string DecodeASCIIHex(std::string_view token);

class TPDFLZWDecompressor
{
public:
    explicit TPDFLZWDecompressor(bool msbFirst = true, bool earlyChange = true)
        : FMSBFirst(msbFirst), FEarlyChange(earlyChange)
    {
    }
    std::string Decompress(std::string_view data, const TPDFLZWParms& parms);

private:
    bool FMSBFirst;
    bool FEarlyChange;
};

} // namespace vintrel
