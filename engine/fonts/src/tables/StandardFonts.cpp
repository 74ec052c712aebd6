/*
 * Recognises the 14 standard fonts and their common aliases by BaseFont name, and serves per-font
 * data from parallel tables. Patterns and Fonts share one index. StandardWidthTable rows use that
 * index, with columns ordered like StandardGlyphNames. StandardFontIndex yields the index the
 * other functions take. StandardFont clamps it, StandardGlyphWidth rejects it when out of range,
 * and StandardFontEncoding treats any index but 12 and 13 as a Latin font.
 */
#include "tables/StandardFonts.h"

#include "tables/StandardFontsData.h"

#include <algorithm>
#include <array>

namespace vintrel {

namespace {

// Each alias is followed by "*"; a BaseFont matches a pattern when the name plus "*" occurs
// anywhere in it, so "Roman" matches both "HelveticaNeue-Roman*" and "TimesNewRoman*".
constexpr std::array<std::string_view, StandardFontCount> Patterns = {
    "Courier*CourierNew*CourierNewPSMT*CourierNewPS*",
    "Courier-Bold*Courier,Bold*CourierNew-Bold*CourierNew,Bold*CourierNewPS,BoldMT*"
    "CourierNewPS,Bold*CourierNewPS,BoldMT,Bold*",
    "Courier-BoldOblique*Courier,BoldItalic*CourierNew-BoldItalic*CourierNew,BoldItalic*"
    "CourierNewPS-BoldItalicMT*",
    "Courier-Oblique*Courier,Italic*CourierNew-Italic*CourierNew,Italic*CourierNewPS-ItalicMT*"
    "CourierNewPS,ItalicMT,Italic*",
    "Helvetica*Arial*ArialMT*HelveticaNeue-Roman*HelveticaNeue-UltraLight*Arial,BoldMT,Bold*",
    "Helvetica-Bold*Helvetica,Bold*Arial-Bold*Arial,Bold*Arial-BoldMT*HelveticaNeue,Bold*",
    "Helvetica-BoldOblique*Helvetica-BoldItalic*Helvetica,BoldItalic*Arial-BoldItalic*"
    "Arial,BoldItalic*Arial-BoldItalicMT*",
    "Helvetica-Oblique*Helvetica-Italic*Helvetica,Italic*Arial-Italic*Arial,Italic*"
    "Arial-ItalicMT*",
    "Times-Roman*TimesNewRoman*TimesNewRomanPS*TimesNewRomanPSMT*",
    "Times-Bold*TimesNewRoman-Bold*TimesNewRoman,Bold*TimesNewRomanPS-Bold*"
    "TimesNewRomanPS-BoldMT*TimesNewRomanPS,Bold*TimesNewRomanPS,BoldMT*",
    "Times-Italic*TimesNewRoman-Italic*TimesNewRoman,Italic*TimesNewRomanPS-Italic*"
    "TimesNewRomanPS-ItalicMT*",
    "Times-BoldItalic*TimesNewRoman-BoldItalic*TimesNewRoman,BoldItalic*"
    "TimesNewRomanPS-BoldItalic*TimesNewRomanPS-BoldItalicMT*",
    "Symbol*",
    "ZapfDingbats*",
};

// Same order as Patterns: entry i holds the substitute name, bounding box, ascent and descent of
// the font that pattern i recognises.
constexpr std::array<TStandardFontInfo, StandardFontCount> Fonts = {{
    {"CourierNew", {-28, -250, 628, 805}, 629, -157},
    {"CourierNew,Bold", {-113, -250, 749, 801}, 626, -142},
    {"CourierNew,BoldItalic", {-56, -250, 868, 801}, 626, -142},
    {"CourierNew,Italic", {-28, -250, 742, 805}, 629, -157},
    {"Arial", {-166, -225, 1000, 931}, 718, -207},
    {"Arial,Bold", {-170, -228, 1003, 962}, 718, -207},
    {"Arial,BoldItalic", {-174, -228, 1114, 962}, 718, -207},
    {"Arial,Italic", {-170, -225, 1116, 931}, 718, -207},
    {"TimesNewRoman", {-168, -218, 1000, 898}, 683, -217},
    {"TimesNewRoman,Bold", {-168, -218, 1000, 935}, 676, -205},
    {"TimesNewRoman,Italic", {-169, -217, 1010, 883}, 683, -205},
    {"TimesNewRoman,BoldItalic", {-200, -218, 996, 921}, 699, -205},
    {"Symbol", {-180, -293, 1090, 1010}, 699, -205},
    {"ZapfDingbats", {-180, -293, 1090, 1010}, 699, -205},
}};

// Longest alias plus "*"; a longer name cannot occur in any pattern.
constexpr std::size_t MaxPatternName = 64;

} // namespace

int StandardFontIndex(std::string_view baseFont) noexcept
{
    // Rejecting empty names and names over 64 characters keeps the name plus '*' within the
    // 65-byte buffer.
    if (baseFont.empty() || baseFont.size() > MaxPatternName)
        return -1;
    char buffer[MaxPatternName + 1];
    std::copy(baseFont.begin(), baseFont.end(), buffer);
    // The match is a plain substring search, so a name may also match the tail of an alias. "MT"
    // becomes "MT*", which ends "TimesNewRomanPS-BoldItalicMT*", so it gives index 11.
    buffer[baseFont.size()] = '*';
    std::string_view key(buffer, baseFont.size() + 1);
    // Scanning from the last pattern down makes later patterns win. "Bold" becomes "Bold*":
    // patterns 13 to 10 lack it, and "Times-Bold*" at 9 holds it, so the result is 9.
    for (int index = StandardFontCount - 1; index >= 0; --index) {
        if (Patterns[static_cast<std::size_t>(index)].find(key) != std::string_view::npos)
            return index;
    }
    return -1;
}

const TStandardFontInfo& StandardFont(int index) noexcept
{
    // Out-of-range indexes, including -1 from a failed match, get the nearest entry: -1 gives
    // entry 0, whose substitute is "CourierNew".
    return Fonts[static_cast<std::size_t>(std::clamp(index, 0, StandardFontCount - 1))];
}

int StandardGlyphWidth(int index, std::string_view glyphName) noexcept
{
    if (index < 0 || index >= StandardFontCount)
        return -1;
    const std::string_view* end = StandardGlyphNames + StandardGlyphNameCount;
    // StandardGlyphNames must be sorted. A glyph's position there is its column in every row of
    // StandardWidthTable.
    const std::string_view* it = std::lower_bound(StandardGlyphNames, end, glyphName);
    if (it == end || *it != glyphName)
        return -1;
    return StandardWidthTable[index][it - StandardGlyphNames];
}

// Any other index, including -1 or values above 13, gets StandardEncoding.
const TEncodingNames& StandardFontEncoding(int index) noexcept
{
    if (index == StandardSymbolIndex)
        return EncodingNames(TBaseEncoding::Symbol);
    if (index == StandardDingbatsIndex)
        return EncodingNames(TBaseEncoding::ZapfDingbats);
    return EncodingNames(TBaseEncoding::Standard);
}

} // namespace vintrel
