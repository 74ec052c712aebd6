// CCITTFax and JBIG2 images: their decoders hand on 1-bit rows (0 black) that the sample
// conversion reads as it reads raw 1-bit data.
#include "ccitt/CCITTDecoder.h"
#include "ImageInternal.h"
#include "jbig2/JBIG2Decoder.h"

#include "vintrel/reader/PDFObject.h"

namespace vintrel {

namespace {

// Reads an integer decode parameter and maps a boolean to 1 or 0. A missing dictionary, a missing
// key, or a value that is neither boolean nor numeric gives `fallback`, so a name stored under /K
// yields K = 0.
int ParmValue(const TPDFDictionary* parms, std::string_view key, int fallback)
{
    if (parms == nullptr)
        return fallback;
    TPDFObject* value = parms->GetValue(key);
    if (value == nullptr)
        return fallback;
    // Booleans are tested first, so a flag written as true or false reads the same as 1 or 0 when
    // the callers below compare it with zero.
    if (value->AsBoolean() != nullptr)
        return value->AsBoolean()->Value ? 1 : 0;
    return value->AsNumeric() != nullptr ? value->AsNumeric()->AsInteger() : fallback;
}

} // namespace

// The row length is the Columns parameter, not the image's Width.
bool DecodeFaxImage(std::string_view data, const TPDFDictionary* parms, int /*width*/,
                    int height, TSampleImage& out, std::string& error)
{
    TCCITTParams p;
    p.K = ParmValue(parms, "K", 0);
    p.EndOfLine = ParmValue(parms, "EndOfLine", 0) != 0;
    p.EncodedByteAlign = ParmValue(parms, "EncodedByteAlign", 0) != 0;
    // The fallbacks passed here match the TCCITTParams defaults, so an absent key leaves each
    // field as the struct would have it.
    p.Columns = ParmValue(parms, "Columns", 1728);
    p.Rows = ParmValue(parms, "Rows", 0);
    p.EndOfBlock = ParmValue(parms, "EndOfBlock", 1) != 0;
    p.BlackIs1 = ParmValue(parms, "BlackIs1", 0) != 0;
    p.DamagedRowsBeforeError = ParmValue(parms, "DamagedRowsBeforeError", 0);
    // Columns sets the row stride of ceil(Columns / 8) bytes, so it is bounded before the decoder
    // sizes anything from it.
    if (p.Columns <= 0 || p.Columns > TPDFBitmap::MaxSide) {
        error = "CCITT columns out of range";
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    // `height` only presizes the decoder's buffer. The rows returned come from the data, while
    // out.Height is taken from the image height.
    out.OwnedRows = DecodeCCITTFax(std::span(bytes, data.size()), p, height);
    out.Width = p.Columns;
    out.Height = height;
    out.Components = 1;
    out.Bits = 1;
    return true;
}

bool DecodeJBIG2Image(std::string_view data, const TPDFDictionary* parms, TSampleImage& out,
                      std::string& error)
{
    // Globals stay empty without a JBIG2Globals stream, and DecodeJBIG2 then reads only the page
    // data.
    std::string globals;
    if (parms != nullptr) {
        if (TPDFStream* stream = parms->GetStream("JBIG2Globals"))
            globals = stream->GetDecodedData();
    }
    TJBIG2Page page;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    const auto* globalBytes = reinterpret_cast<const std::uint8_t*>(globals.data());
    // A decoding failure and a decoded page with no pixels end in the same error.
    if (!DecodeJBIG2(std::span(bytes, data.size()), std::span(globalBytes, globals.size()),
                     page) ||
        page.Width <= 0 || page.Height <= 0) {
        error = "JBIG2 data could not be decoded";
        return false;
    }
    out.Width = page.Width;
    out.Height = page.Height;
    out.Components = 1;
    out.Bits = 1;
    // The rows already hold 0 for black, because DecodeJBIG2 inverts them before returning.
    out.OwnedRows = std::move(page.Data);
    return true;
}

} // namespace vintrel
