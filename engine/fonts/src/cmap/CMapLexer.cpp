/*
 * Splits CMap text into tokens for the CMap parsers, one per Next call, and turns hex and decimal
 * token text into numbers. Next skips whitespace and % comments, then sorts the token by its first
 * character; token text is a view into the lexer's text, so that text must outlive the tokens.
 */
#include "cmap/CMapLexer.h"

namespace vintrel {

namespace {

bool IsWhite(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

bool IsDelimiter(char c) noexcept
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

int HexDigit(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

TCMapToken TCMapLexer::Next() noexcept
{
    const std::size_t size = FText.size();
    for (;;) {
        while (FPosition < size && IsWhite(FText[FPosition]))
            ++FPosition;
        if (FPosition < size && FText[FPosition] == '%') {
            while (FPosition < size && FText[FPosition] != '\n' && FText[FPosition] != '\r')
                ++FPosition;
            continue;
        }
        break;
    }
    TCMapToken token;
    // At end of text the default token, of Kind End, is returned.
    if (FPosition >= size)
        return token;
    const std::size_t start = FPosition;
    const char c = FText[FPosition++];
    switch (c) {
    case '[':
        token.Kind = TCMapTokenKind::ArrayOpen;
        break;
    case ']':
        token.Kind = TCMapTokenKind::ArrayClose;
        break;
    case '<':
        // "<<" opens a dictionary and is not a hex string.
        if (FPosition < size && FText[FPosition] == '<') {
            ++FPosition;
            token.Kind = TCMapTokenKind::Other;
            break;
        }
        {
            token.Kind = TCMapTokenKind::Hex;
            const std::size_t inside = FPosition;
            // Digits counts every hex digit but Value keeps only the first eight, so <0123456789>
            // has Digits 10 and Value 0x01234567; whitespace inside is ignored and any other
            // character marks the token invalid.
            while (FPosition < size && FText[FPosition] != '>') {
                const char h = FText[FPosition++];
                const int digit = HexDigit(h);
                if (digit >= 0) {
                    if (token.Digits < 8)
                        token.Value = token.Value << 4 | static_cast<std::uint32_t>(digit);
                    ++token.Digits;
                } else if (!IsWhite(h))
                    token.Valid = false;
            }
            token.Text = FText.substr(inside, FPosition - inside);
            if (FPosition < size)
                ++FPosition;
            else
                token.Valid = false; // unterminated
        }
        break;
    case '(': {
        // Strings only appear in CIDSystemInfo; skip them with their nesting and escapes.
        int depth = 1;
        while (FPosition < size && depth > 0) {
            const char s = FText[FPosition++];
            // A backslash skips the next character so an escaped parenthesis leaves the depth
            // alone; at the end of text that skip can step one past size, which the clamp below
            // brings back.
            if (s == '\\')
                ++FPosition;
            else if (s == '(')
                ++depth;
            else if (s == ')')
                --depth;
        }
        if (FPosition > size)
            FPosition = size;
        token.Kind = TCMapTokenKind::Other;
        break;
    }
    case '/':
        // A name stops at whitespace or any delimiter, so /A/B yields two names.
        while (FPosition < size && !IsWhite(FText[FPosition]) && !IsDelimiter(FText[FPosition]))
            ++FPosition;
        token.Kind = TCMapTokenKind::Name;
        token.Text = FText.substr(start + 1, FPosition - start - 1);
        break;
    case '>':
    case ')':
    case '{':
    case '}':
        // ">>" closes a dictionary and is read as one token.
        if (c == '>' && FPosition < size && FText[FPosition] == '>')
            ++FPosition;
        token.Kind = TCMapTokenKind::Other;
        break;
    default:
        while (FPosition < size && !IsWhite(FText[FPosition]) && !IsDelimiter(FText[FPosition]))
            ++FPosition;
        token.Kind = TCMapTokenKind::Word;
        token.Text = FText.substr(start, FPosition - start);
        break;
    }
    return token;
}

// Four or fewer digits give Value as one unit. Longer text is regrouped from Text, skipping
// non-hex characters: "00410042" gives 0x41 and 0x42, "0041004" gives 0x41 and 0x4.
void TCMapLexer::HexUnits(const TCMapToken& hex, std::vector<std::uint32_t>& units)
{
    if (hex.Digits == 0)
        return;
    if (hex.Digits <= 4) {
        units.push_back(hex.Value);
        return;
    }
    std::uint32_t value = 0;
    int inGroup = 0;
    for (char c : hex.Text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            continue;
        value = value << 4 | static_cast<std::uint32_t>(digit);
        if (++inGroup == 4) {
            units.push_back(value);
            value = 0;
            inGroup = 0;
        }
    }
    if (inGroup > 0)
        units.push_back(value);
}

// At most ten decimal digits, summed in 64 bits so nothing overflows before the 32-bit check;
// "4294967296" is refused. An empty word, a sign or a dot fails, and value is left unchanged on
// failure.
bool CMapWordToInteger(std::string_view word, std::uint32_t& value) noexcept
{
    if (word.empty() || word.size() > 10)
        return false;
    std::uint64_t result = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (result > 0xFFFFFFFFu)
        return false;
    value = static_cast<std::uint32_t>(result);
    return true;
}

} // namespace vintrel
