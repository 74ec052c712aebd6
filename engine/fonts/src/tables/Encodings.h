// The built-in single-byte encodings of ISO 32000-1 Annex D and the Latin plain-text rules.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vintrel {

enum class TBaseEncoding : std::uint8_t {
    Standard = 0,
    MacRoman = 1,
    WinAnsi = 2,
    PDFDoc = 3,
    MacExpert = 4,
    Symbol = 5,
    ZapfDingbats = 6
};

using TEncodingNames = std::array<std::string_view, 256>;

// The 256 glyph names of a base encoding (".notdef" where no name is placed; WinAnsi's and
// MacRoman's fill rules applied).
const TEncodingNames& EncodingNames(TBaseEncoding encoding) noexcept;

// "StandardEncoding", "MacRomanEncoding", "WinAnsiEncoding", "PDFDocEncoding",
// "MacExpertEncoding" -> true and the value.
bool EncodingFromName(std::string_view name, TBaseEncoding& encoding) noexcept;

// Windows-1252 plain text of a glyph name per the Latin character set rules ("" when none).
std::string_view PlainTextOfGlyphName(std::string_view name) noexcept;

// UTF-16 text of a glyph name by the same rules ("" when none).
std::u16string_view UnicodeTextOfGlyphName(std::string_view name) noexcept;

} // namespace vintrel
