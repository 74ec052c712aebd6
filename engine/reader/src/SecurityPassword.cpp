#include "SecurityPassword.h"

#include "UTF8.h"

#include <cstdint>
#include <optional>

namespace vintrel {

namespace {

// ISO 32000-2 7.6.4.3.3: the password is at most 127 bytes of UTF-8.
constexpr std::size_t MaxUnicodePasswordBytes = 127;

std::optional<std::u32string> DecodeUTF8(std::string_view text)
{
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + extra >= text.size() && extra != 0)
            return std::nullopt;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr char32_t Smallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < Smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        out += code;
        i += extra + 1;
    }
    return out;
}

// PDFDocEncoding (ISO 32000-1 Annex D.2) where it differs from Latin-1.
struct TDocEncodingSpecial
{
    char32_t Code;
    unsigned char Byte;
};
constexpr TDocEncodingSpecial DocEncodingSpecials[] = {
    {0x02D8, 0x18}, {0x02C7, 0x19}, {0x02C6, 0x1A}, {0x02D9, 0x1B}, {0x02DD, 0x1C}, {0x02DB, 0x1D},
    {0x02DA, 0x1E}, {0x02DC, 0x1F}, {0x2022, 0x80}, {0x2020, 0x81}, {0x2021, 0x82}, {0x2026, 0x83},
    {0x2014, 0x84}, {0x2013, 0x85}, {0x0192, 0x86}, {0x2044, 0x87}, {0x2039, 0x88}, {0x203A, 0x89},
    {0x2212, 0x8A}, {0x2030, 0x8B}, {0x201E, 0x8C}, {0x201C, 0x8D}, {0x201D, 0x8E}, {0x2018, 0x8F},
    {0x2019, 0x90}, {0x201A, 0x91}, {0x2122, 0x92}, {0xFB01, 0x93}, {0xFB02, 0x94}, {0x0141, 0x95},
    {0x0152, 0x96}, {0x0160, 0x97}, {0x0178, 0x98}, {0x017D, 0x99}, {0x0131, 0x9A}, {0x0142, 0x9B},
    {0x0153, 0x9C}, {0x0161, 0x9D}, {0x017E, 0x9E}, {0x20AC, 0xA0},
};

std::optional<unsigned char> DocEncodingByte(char32_t code)
{
    for (const auto& special : DocEncodingSpecials) {
        if (special.Code == code)
            return special.Byte;
    }
    // Everything else of Latin-1 keeps its byte, so passwords typed as Latin-1 text work too.
    if (code <= 0xFF)
        return static_cast<unsigned char>(code);
    return std::nullopt;
}

// RFC 3454 table C.1.2: non-ASCII spaces, which SASLprep maps to U+0020.
bool IsNonASCIISpace(char32_t code)
{
    return code == 0x00A0 || code == 0x1680 || (code >= 0x2000 && code <= 0x200B) ||
           code == 0x202F || code == 0x205F || code == 0x3000;
}

// RFC 3454 table B.1: characters commonly mapped to nothing.
bool IsMappedToNothing(char32_t code)
{
    return code == 0x00AD || code == 0x034F || code == 0x1806 ||
           (code >= 0x180B && code <= 0x180D) || code == 0x200C || code == 0x200D ||
           code == 0x2060 || (code >= 0xFE00 && code <= 0xFE0F) || code == 0xFEFF;
}

// RFC 4013 section 2.3: the output may hold none of the characters of RFC 3454 tables C.1.2,
// C.2.1, C.2.2, C.3, C.4, C.5, C.6, C.7, C.8 and C.9. Non-ASCII spaces (C.1.2) are mapped to
// U+0020 before the check and surrogates (C.5) never decode, so neither can reach it.
bool IsProhibited(char32_t code)
{
    struct TRange
    {
        char32_t First;
        char32_t Last;
    };
    static constexpr TRange Prohibited[] = {
        {0x0000, 0x001F},   {0x007F, 0x009F},   {0x0340, 0x0341},    // C.2.1, C.2.2, C.8
        {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x180E, 0x180E},    // C.2.2
        {0x200C, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2063},    // C.2.2, C.8
        {0x206A, 0x206F},   {0x2FF0, 0x2FFB},   {0xD800, 0xF8FF},    // C.2.2, C.7, C.5, C.3
        {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFD},    // C.4, C.2.2, C.6
        {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},  // C.2.2, C.9
        {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD},                    // C.3
    };
    // C.4: the last two code points of every plane.
    if ((code & 0xFFFE) == 0xFFFE)
        return true;
    for (const TRange& range : Prohibited) {
        if (code >= range.First && code <= range.Last)
            return true;
    }
    return false;
}

} // namespace

std::vector<std::string> LegacyPasswordBytes(std::string_view password)
{
    std::vector<std::string> candidates;
    if (const auto codes = DecodeUTF8(password)) {
        std::string bytes;
        bool complete = true;
        for (char32_t code : *codes) {
            const auto byte = DocEncodingByte(code);
            if (!byte) {
                complete = false;
                break;
            }
            bytes += static_cast<char>(*byte);
        }
        if (complete)
            candidates.push_back(std::move(bytes));
    }
    if (candidates.empty() || candidates.front() != password)
        candidates.emplace_back(password);
    return candidates;
}

std::optional<std::string> UnicodePasswordBytes(std::string_view password)
{
    const auto codes = DecodeUTF8(password);
    if (!codes)
        return std::string(password.substr(0, MaxUnicodePasswordBytes));
    // RFC 4013 mapping, then the prohibited-output check. NFKC normalisation is left out,
    // which changes nothing for passwords typed in composed form.
    std::string out;
    for (char32_t code : *codes) {
        if (IsNonASCIISpace(code))
            code = U' ';
        else if (IsMappedToNothing(code))
            continue;
        if (IsProhibited(code))
            return std::nullopt;
        AppendUTF8(out, code);
    }
    // ISO 32000-2 7.6.4.3.3 cuts bytes, even inside a character.
    if (out.size() > MaxUnicodePasswordBytes)
        out.resize(MaxUnicodePasswordBytes);
    return out;
}

} // namespace vintrel
