// The tables behind Encodings.cpp; the generated part is in EncodingsData.cpp.
#pragma once

#include <string_view>

namespace vintrel {

// One name of the Latin character set (ISO 32000-1 Annex D.2) with its code in each Latin-text
// encoding (-1 when not encoded) and its plain text: Windows-1252 bytes and UTF-16.
struct TLatinName
{
    std::string_view Name;
    short Standard;
    short MacRoman;
    short WinAnsi;
    short PDFDoc;
    std::string_view Plain;
    std::u16string_view Unicode;
};

inline constexpr int LatinNameCount = 229;
// Sorted by name.
extern const TLatinName LatinNames[LatinNameCount];
// Built-in encodings of the Symbol and ZapfDingbats fonts, code to name.
extern const std::string_view SymbolEncodingTable[256];
extern const std::string_view DingbatsEncodingTable[256];

} // namespace vintrel
