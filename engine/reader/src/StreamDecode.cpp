#include "vintrel/reader/Filters.h"
#include "vintrel/reader/PDFObject.h"
#include "vintrel/reader/PageSignals.h"

#include <new>
#include <string>
#include <vector>

namespace vintrel {

namespace {

// No sound file chains more than a handful of filters; a longer chain is damaged data, and
// this keeps a hostile chain of expanding filters from running for long.
constexpr std::size_t MaxFilterChainLength = 32;

std::int32_t ParmInteger(const TPDFDictionary* parms, std::string_view key,
                         std::int32_t defaultValue)
{
    TPDFObject* value = parms->GetValue(key);
    if (value == nullptr || value->Kind() != TPDFObjectKind::Numeric)
        return defaultValue;
    return value->AsNumeric()->AsInteger();
}

TPDFFlateParms ReadParms(const TPDFDictionary* parms)
{
    TPDFFlateParms result;
    result.Colors = ParmInteger(parms, "Colors", 1);
    result.BitsPerComponent = ParmInteger(parms, "BitsPerComponent", 8);
    result.Columns = ParmInteger(parms, "Columns", 1);
    result.Predictor = ParmInteger(parms, "Predictor", 1);
    return result;
}

std::string ApplyFilter(std::string_view name, std::string_view data, const TPDFDictionary* parms)
{
    if (name == "FlateDecode" || name == "Fl") {
        if (parms == nullptr)
            return InflateData(data);
        const TPDFFlateParms flate = ReadParms(parms);
        return flate.Predictor < 2 ? InflateData(data) : InflateWithPredictor(data, flate);
    }
    if (name == "ASCII85Decode" || name == "A85")
        return DecodeASCII85(data);
    if (name == "LZWDecode" || name == "LZW") {
        if (parms == nullptr)
            return TPDFLZWDecompressor(true, true).Decompress(data, TPDFLZWParms{});
        const TPDFLZWParms lzw = ReadParms(parms);
        const bool earlyChange = ParmInteger(parms, "EarlyChange", 1) == 1;
        return TPDFLZWDecompressor(true, earlyChange).Decompress(data, lzw);
    }
    // Other filters (ASCIIHex, RunLength, the image filters, Crypt) are left to their callers.
    return std::string(data);
}

} // namespace

std::string TPDFStream::GetDecodedData() const
{
    if (Dictionary == nullptr)
        return RawData;
    std::vector<std::string> filters;
    TPDFObject* filter = Dictionary->GetValue("Filter");
    if (filter != nullptr && filter->Kind() == TPDFObjectKind::Name) {
        filters.push_back(filter->AsName()->Value);
    } else if (filter != nullptr && filter->Kind() == TPDFObjectKind::Array) {
        for (TPDFObject* item : filter->AsArray()->ItemList()) {
            if (item != nullptr && item->Kind() == TPDFObjectKind::Name)
                filters.push_back(item->AsName()->Value);
            if (filters.size() > MaxFilterChainLength)
                return {};
        }
    }
    if (filters.empty())
        return RawData;

    std::vector<const TPDFDictionary*> parms(filters.size(), nullptr);
    TPDFObject* parmsValue = Dictionary->IndexOfKey("DecodeParms") >= 0
                                 ? Dictionary->GetValue("DecodeParms")
                                 : Dictionary->GetValue("DP");
    if (parmsValue != nullptr && parmsValue->Kind() == TPDFObjectKind::Dictionary) {
        parms[0] = parmsValue->AsDictionary();
    } else if (parmsValue != nullptr && parmsValue->Kind() == TPDFObjectKind::Array) {
        const TPDFArray* list = parmsValue->AsArray();
        for (int i = 0; i < list->Count() && static_cast<std::size_t>(i) < filters.size(); ++i) {
            TPDFObject* item = list->ItemResolved(i);
            if (item != nullptr && item->Kind() == TPDFObjectKind::Dictionary)
                parms[static_cast<std::size_t>(i)] = item->AsDictionary();
        }
    }

    try {
        // The first filter reads the raw bytes in place; each later one reads its
        // predecessor's output.
        std::string data;
        std::string_view input = RawData;
        for (std::size_t k = 0; k < filters.size(); ++k) {
            data = ApplyFilter(filters[k], input, parms[k]);
            input = data;
        }
        return data;
    } catch (const std::bad_alloc&) {
        // Decoding stays within MaxDecodedStreamSize per step; a machine that cannot hold even
        // that sees the stream as unreadable rather than aborting the document, and a page
        // being drawn fails for want of memory instead of coming out without it.
        NoteMemoryExhausted();
        return {};
    }
}

} // namespace vintrel
