// PDF text strings (ISO 32000-1 7.9.2.2): UTF-16BE after the bytes FE FF, else
// PDFDocEncoding (Annex D).
#include "vintrel/reader/PageTree.h"

#include "UTF8.h"

#include <array>
#include <cstdint>

namespace vintrel {

namespace {

// Both decoders emit this value for any byte or sequence that has no character.
constexpr char32_t Replacement = 0xFFFD;

// PDFDocEncoding codes that differ from ISO Latin-1. 127, 159 and 173 are undefined and read
// as the replacement character.
constexpr std::array<char32_t, 256> MakeDocEncoding()
{
    // Starts as the identity mapping, so every byte not overwritten below reads as the code point
    // of equal value; for example, 0x41 gives U+0041.
    std::array<char32_t, 256> table{};
    for (std::size_t b = 0; b < 256; ++b)
        table[b] = static_cast<char32_t>(b);
    constexpr char32_t low[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
    // Overwrites bytes 0x18 through 0x1F with the eight entries of low.
    for (std::size_t k = 0; k < 8; ++k)
        table[0x18 + k] = low[k];
    constexpr char32_t high[33] = {0x2022, 0x2020, 0x2021, 0x2026,      0x2014, 0x2013, 0x0192,
                                   0x2044, 0x2039, 0x203A, 0x2212,      0x2030, 0x201E, 0x201C,
                                   0x201D, 0x2018, 0x2019, 0x201A,      0x2122, 0xFB01, 0xFB02,
                                   0x0141, 0x0152, 0x0160, 0x0178,      0x017D, 0x0131, 0x0142,
                                   0x0153, 0x0161, 0x017E, Replacement, 0x20AC};
    // Overwrites bytes 0x80 through 0xA0 (33 codes); the entry at index 31, byte 0x9F, is the
    // replacement.
    for (std::size_t k = 0; k < 33; ++k)
        table[0x80 + k] = high[k];
    table[0x7F] = Replacement;
    table[0xAD] = Replacement;
    return table;
}

// Computed at compile time, so both directions of conversion share one table with no setup at run
// time.
constexpr std::array<char32_t, 256> DocEncoding = MakeDocEncoding();

// Decodes UTF-8; malformed sequences give one replacement character per bad byte.
std::u32string DecodeUTF8(std::string_view text)
{
    std::u32string codes;
    std::size_t k = 0;
    while (k < text.size()) {
        const auto lead = static_cast<unsigned char>(text[k]);
        int extra = 0;
        char32_t code = 0;
        char32_t minimum = 0;
        // Each branch sets how many continuation bytes follow and the smallest code that length
        // may carry, so overlong forms fail the check below.
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1Fu;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0Fu;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07u;
            minimum = 0x10000;
        } else {
            codes += Replacement;
            ++k;
            continue;
        }
        bool good = true;
        for (int i = 1; good && i <= extra; ++i) {
            // A sequence cut off by the end of the text fails instead of reading past it.
            if (k + static_cast<std::size_t>(i) >= text.size()) {
                good = false;
                break;
            }
            const auto next = static_cast<unsigned char>(text[k + static_cast<std::size_t>(i)]);
            if ((next & 0xC0) != 0x80)
                good = false;
            else
                code = (code << 6) | (next & 0x3Fu);
        }
        // For the bytes C0 80, the code is 0, below the minimum of 0x80. One replacement is
        // emitted and decoding resumes at 80, which is not a lead byte and gives a second
        // replacement.
        if (!good || code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            codes += Replacement;
            ++k;
            continue;
        }
        codes += code;
        // Only a valid sequence advances past all of its bytes.
        k += static_cast<std::size_t>(extra) + 1;
    }
    return codes;
}

} // namespace

std::string PDFTextToUTF8(std::string_view bytes)
{
    std::string out;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        // A trailing odd byte is not a code unit and is dropped.
        for (std::size_t k = 2; k + 1 < bytes.size(); k += 2) {
            const char32_t unit =
                (static_cast<char32_t>(static_cast<unsigned char>(bytes[k])) << 8) |
                static_cast<unsigned char>(bytes[k + 1]);
            // A high surrogate pairs only when two more bytes remain to hold a low one.
            if (unit >= 0xD800 && unit <= 0xDBFF && k + 3 < bytes.size()) {
                const char32_t low =
                    (static_cast<char32_t>(static_cast<unsigned char>(bytes[k + 2])) << 8) |
                    static_cast<unsigned char>(bytes[k + 3]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    AppendUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    // Skips the low unit; the loop step adds the other two bytes.
                    k += 2;
                    continue;
                }
            }
            // A unit that is not part of a valid pair is handed on unchanged.
            AppendUTF8(out, unit);
        }
        return out;
    }
    // Without the FE FF mark, each byte maps through the table on its own.
    for (const char c : bytes)
        AppendUTF8(out, DocEncoding[static_cast<unsigned char>(c)]);
    return out;
}

std::string UTF8ToPDFText(std::string_view utf8)
{
    // Malformed UTF-8 has already become replacement characters here.
    const std::u32string codes = DecodeUTF8(utf8);
    std::string single;
    bool fits = true;
    for (const char32_t code : codes) {
        // The first byte that the table maps to the character.
        std::size_t b = 0;
        while (b < DocEncoding.size() && DocEncoding[b] != code)
            ++b;
        // One character outside the table switches the whole string to UTF-16BE, so the
        // single-byte form is all or nothing.
        if (b == DocEncoding.size()) {
            fits = false;
            break;
        }
        single += static_cast<char>(b);
    }
    if (fits)
        return single;
    // The FE FF mark is what lets PDFTextToUTF8 choose the UTF-16BE path when reading the result
    // back.
    std::string wide = "\xFE\xFF";
    auto unit = [&wide](char32_t value) {
        wide += static_cast<char>((value >> 8) & 0xFF);
        wide += static_cast<char>(value & 0xFF);
    };
    for (const char32_t code : codes) {
        if (code >= 0x10000) {
            // For 0x1F600: 0x1F600 - 0x10000 = 0xF600, so the high unit is 0xD800 + 0x3D and the
            // low unit is 0xDC00 + 0x200.
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code);
        }
    }
    return wide;
}

} // namespace vintrel
