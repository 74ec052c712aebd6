// The 14 standard fonts: name matching, substitutes, metrics and widths.
#pragma once

#include "tables/Encodings.h"

#include <string_view>

namespace vintrel {

struct TStandardFontInfo
{
    std::string_view Substitute;
    int BBox[4];
    int Ascent;
    int Descent;
};

inline constexpr int StandardFontCount = 14;
inline constexpr int StandardSymbolIndex = 12;
inline constexpr int StandardDingbatsIndex = 13;

// Index 0..13 of the standard font a BaseFont name matches (the last pattern that holds the
// name followed by "*"), -1 when none.
int StandardFontIndex(std::string_view baseFont) noexcept;

// The font's substitute name, bounding box, ascent and descent; index is clamped to 0..13.
const TStandardFontInfo& StandardFont(int index) noexcept;

// Advance of a glyph name in the standard font in 1/1000 em, -1 when the font has no such glyph.
int StandardGlyphWidth(int index, std::string_view glyphName) noexcept;

// The built-in encoding of a standard font: StandardEncoding for the twelve Latin fonts, the
// Symbol and ZapfDingbats encodings for indexes 12 and 13.
const TEncodingNames& StandardFontEncoding(int index) noexcept;

} // namespace vintrel
