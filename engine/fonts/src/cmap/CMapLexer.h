// Tokens of CMap text (the PostScript subset CMap files use), shared by the ToUnicode and the
// encoding CMap parsers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vintrel {

enum class TCMapTokenKind : std::uint8_t {
    End,
    Hex,        // <...>: Text holds the inside, Valid says whether it is all hex digits
    Name,       // /Name: Text without the slash
    Word,       // numbers and operators (begincidrange, def, usecmap ...)
    ArrayOpen,  // [
    ArrayClose, // ]
    Other       // strings, dictionary brackets, procedure braces
};

struct TCMapToken
{
    TCMapTokenKind Kind = TCMapTokenKind::End;
    std::string_view Text;
    bool Valid = true;
    // For Hex: the number of hex digits and the value of the first eight.
    int Digits = 0;
    std::uint32_t Value = 0;
};

class TCMapLexer
{
public:
    explicit TCMapLexer(std::string_view text) noexcept : FText(text) {}

    TCMapToken Next() noexcept;
    std::size_t Position() const noexcept { return FPosition; }
    void Seek(std::size_t position) noexcept { FPosition = position; }

    // UTF-16 units of a destination Hex token: more than four digits split into groups of
    // four (a shorter last group counts as is), otherwise one unit; appended to `units`.
    static void HexUnits(const TCMapToken& hex, std::vector<std::uint32_t>& units);

private:
    std::string_view FText;
    std::size_t FPosition = 0;
};

// Whether a Word token is a non-negative integer that fits 32 bits, and its value.
bool CMapWordToInteger(std::string_view word, std::uint32_t& value) noexcept;

} // namespace vintrel
