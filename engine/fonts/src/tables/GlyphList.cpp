/*
 * Maps glyph names to Unicode values and back through constant tables. Names are first looked up
 * by binary search in GlyphNameTable or DingbatNameTable. Names the list lacks are parsed as
 * uniXXXX or uXXXX..uXXXXXX hexadecimal forms and kept only when they are Unicode scalar values.
 * The reverse lookup searches UnicodeNameTable by value.
 */
#include "tables/GlyphList.h"

#include "tables/GlyphListData.h"

#include <algorithm>

namespace vintrel {

namespace {

// Binary search for an exact name, so the table must be sorted by Name in std::string_view's <
// order. Returns the entry's Unicode value, or -1 when the name is absent.
std::int32_t FindName(const TGlyphNameEntry* table, int size, std::string_view name) noexcept
{
    const TGlyphNameEntry* end = table + size;
    const TGlyphNameEntry* it =
        std::lower_bound(table, end, name, [](const TGlyphNameEntry& entry, std::string_view key) {
            return entry.Name < key;
        });
    return it != end && it->Name == name ? it->Unicode : -1;
}

// The value of `digits` hexadecimal digits, or -1.
std::int32_t ParseHex(std::string_view digits) noexcept
{
    // An empty string gives 0. Callers pass four to six digits, so the result is at most 0xFFFFFF
    // and cannot overflow.
    std::int32_t value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Scalar values are 0..0x10FFFF minus the surrogates 0xD800..0xDFFF, so "uD800" and "u110000" both
// give -1.
bool IsScalarValue(std::int32_t value) noexcept
{
    return value >= 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

} // namespace

std::int32_t UnicodeOfGlyphName(std::string_view name) noexcept
{
    // A suffix after the first period names a variant of the same character ("a.sc").
    if (std::size_t dot = name.find('.'); dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    // Reached only for empty input, because a leading period (".notdef") is kept: the strip needs
    // dot > 0.
    if (name.empty())
        return -1;
    // The list is consulted before the hexadecimal forms, so a listed name is never parsed as hex.
    if (std::int32_t value = FindName(GlyphNameTable, GlyphNameTableSize, name); value >= 0)
        return value;
    // "uniXXXX" (a longer one holds a sequence; its first character counts) and "uXXXX" to
    // "uXXXXXX". Lower-case digits are accepted: producers write them.
    if (name.size() >= 7 && name.substr(0, 3) == "uni" && name.size() % 4 == 3) {
        // "uni00410042" (size 11, 11 % 4 == 3) reads only "0041" and gives 0x41. A uni name whose
        // first four digits are not hex returns -1 without trying the u form.
        std::int32_t value = ParseHex(name.substr(3, 4));
        return IsScalarValue(value) ? value : -1;
    }
    // "u1F600" gives 0x1F600. A short uni name such as "uni004" also lands here and fails on the
    // 'n'.
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
        std::int32_t value = ParseHex(name.substr(1));
        return IsScalarValue(value) ? value : -1;
    }
    return -1;
}

std::int32_t UnicodeOfDingbatName(std::string_view name) noexcept
{
    return FindName(DingbatNameTable, DingbatNameTableSize, name);
}

// UnicodeNameTable must be sorted by Unicode. When several names share a value, the first in table
// order is returned.
std::string_view GlyphNameOfUnicode(std::int32_t unicode) noexcept
{
    const TUnicodeNameEntry* end = UnicodeNameTable + UnicodeNameTableSize;
    const TUnicodeNameEntry* it = std::lower_bound(
        UnicodeNameTable, end, unicode,
        [](const TUnicodeNameEntry& entry, std::int32_t key) { return entry.Unicode < key; });
    return it != end && it->Unicode == unicode ? it->Name : std::string_view();
}

} // namespace vintrel
