// Object syntax parser of the store (ISO 32000-1 7.2, 7.3), lenient as real files need.
#include "vintrel/reader/PDFObject.h"

#include <charconv>
#include <cstdlib>
#include <new>

namespace vintrel {

namespace {

bool IsDigit(unsigned char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Gives -1 for any byte that is not a hex digit; callers skip such bytes or keep them literally.
int HexValue(unsigned char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Succeeds only when the whole text is one integer: an empty text, "12a" or a leading '+' all
// fail.
bool ParseInt64(std::string_view text, std::int64_t& value) noexcept
{
    if (text.empty())
        return false;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Integer tokens shorter than 9 characters: a 32-bit conversion, 0 when it fails.
double SmallIntegerValue(std::string_view token) noexcept
{
    std::int32_t value = 0;
    auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    // A lone sign such as "-" or any trailing character fails here and yields 0.
    if (result.ec != std::errc() || result.ptr != token.data() + token.size())
        return 0;
    return value;
}

// Reads one object from a text view by moving FPos forward. Every object it builds goes straight
// into FStore through its New* calls, so pieces of a parse that stops early stay in the store.
class TParser
{
public:
    TParser(TPDFStructure& store, std::string_view text) : FStore(store), FText(text) {}

    void SkipWhiteSpace() noexcept
    {
        // The last character of the text is never skipped.
        while (FPos + 1 < FText.size()) {
            const auto c = static_cast<unsigned char>(FText[FPos]);
            if (IsPDFWhiteSpace(c)) {
                ++FPos;
            } else if (c == '%') {
                while (FPos + 1 < FText.size() && FText[FPos] != '\n' && FText[FPos] != '\r')
                    ++FPos;
                // The comment ran to the final character without a line break, so scanning stops
                // inside it; otherwise the loop goes on and the line break is skipped as white
                // space.
                if (FText[FPos] != '\n' && FText[FPos] != '\r')
                    return;
            } else {
                return;
            }
        }
    }

    // Picks the object kind from the first character and returns nullptr when nothing matches or
    // nesting would reach MaxObjectDepth. FPos is left just past whatever was read.
    TPDFObject* ParseToken(int depth)
    {
        if (FPos >= FText.size())
            return nullptr;
        const char c = FText[FPos];
        const std::size_t left = FText.size() - FPos;
        // A dictionary needs at least one character after "<<"; a bare "<<" at the end of the text
        // matches neither this branch nor the hex branch and gives nullptr.
        if (c == '<' && left >= 3 && FText[FPos + 1] == '<')
            return depth < MaxObjectDepth ? ParseDictionary(depth) : nullptr;
        if (c == '[')
            return depth < MaxObjectDepth ? ParseArray(depth) : nullptr;
        if (c == 't' || c == 'f' || c == 'n')
            return ParseKeyword();
        // A number may start with a sign or a point, as in "-2", "+3" or ".5".
        if (c == '-' || c == '+' || c == '.' || IsDigit(static_cast<unsigned char>(c)))
            return ParseNumberOrReference();
        if (c == '(')
            return ParseLiteral();
        if (c == '<' && !(left >= 2 && FText[FPos + 1] == '<'))
            return ParseHex();
        if (c == '/')
            return ParseName();
        return nullptr;
    }

    std::size_t Position() const noexcept { return FPos; }

private:
    // Collects Name/value pairs until a key is not a Name or a key or value fails to parse. A
    // missing ">>" is tolerated and the entries read so far are returned. For "<< /A >>" the value
    // parse meets '>' and fails, so /A is dropped.
    TPDFObject* ParseDictionary(int depth)
    {
        FPos += 2;
        TPDFDictionary* dict = FStore.NewDictionary();
        for (;;) {
            SkipWhiteSpace();
            TPDFObject* key = ParseToken(depth + 1);
            SkipWhiteSpace();
            // A value is parsed only once a key was read, so a failed key does not consume more
            // text.
            TPDFObject* value = key != nullptr ? ParseToken(depth + 1) : nullptr;
            if (key == nullptr || value == nullptr || key->Kind() != TPDFObjectKind::Name)
                break;
            dict->AddEntry(static_cast<TPDFName*>(key), value);
        }
        if (FText.substr(FPos, 2) == ">>")
            FPos += 2;
        return dict;
    }

    TPDFObject* ParseArray(int depth)
    {
        ++FPos;
        TPDFArray* array = FStore.NewArray();
        for (;;) {
            SkipWhiteSpace();
            TPDFObject* item = ParseToken(depth + 1);
            if (item == nullptr)
                break;
            array->Add(item);
            // For "[3 0 R 5 0 R]" the first item is the reference 3 0 R. The text left before the
            // next ']' is " 5 0 R", which holds one 'R', so 1 goes to ReserveItems. Every 'R'
            // counts, including one inside a name or string.
            if (array->Count() == 1 && item->Kind() == TPDFObjectKind::IndRef &&
                FPos < FText.size() && FText[FPos] != ']') {
                // Arrays of references (Kids, Contents) reserve their slots in one step.
                const std::size_t close = FText.find(']', FPos);
                const std::string_view rest = FText.substr(
                    FPos, close == std::string_view::npos ? std::string_view::npos : close - FPos);
                int count = 0;
                for (char ch : rest)
                    count += ch == 'R' ? 1 : 0;
                array->ReserveItems(count);
            }
        }
        // An array with no closing ']' is returned with the items read so far.
        if (FPos < FText.size() && FText[FPos] == ']')
            ++FPos;
        return array;
    }

    // The word must end at the end of the text, at white space or at a delimiter, so "nullx" or
    // "trueish" is not taken as a keyword.
    bool KeywordAt(std::string_view word) const noexcept
    {
        if (FText.substr(FPos, word.size()) != word)
            return false;
        const std::size_t after = FPos + word.size();
        if (after == FText.size())
            return true;
        const auto c = static_cast<unsigned char>(FText[after]);
        return IsPDFWhiteSpace(c) || IsPDFDelimiter(c);
    }

    TPDFObject* ParseKeyword()
    {
        if (KeywordAt("true")) {
            FPos += 4;
            return FStore.NewBoolean(true);
        }
        if (KeywordAt("false")) {
            FPos += 5;
            return FStore.NewBoolean(false);
        }
        if (KeywordAt("null")) {
            FPos += 4;
            return FStore.NewNull();
        }
        return nullptr;
    }

    // Reads one number token at the position; returns its text (normalised).
    std::string_view ReadNumberToken(std::string& normalised)
    {
        const std::size_t start = FPos;
        // The first character is taken unconditionally (a sign, digit or point); after it only
        // digits and at most one point are read. "--1" therefore yields the token "-".
        bool seenPoint = FText[FPos] == '.';
        ++FPos;
        while (FPos < FText.size()) {
            const auto c = static_cast<unsigned char>(FText[FPos]);
            if (IsDigit(c)) {
                ++FPos;
            } else if (c == '.' && !seenPoint) {
                seenPoint = true;
                ++FPos;
            } else {
                break;
            }
        }
        std::string_view token = FText.substr(start, FPos - start);
        // A point at either end is padded with 0: ".5" becomes "0.5", "3." becomes "3.0" and "."
        // becomes "0.0". The returned view then points into normalised, so the caller's string
        // must outlive it.
        if (token.front() == '.' || token.back() == '.') {
            normalised.clear();
            if (token.front() == '.')
                normalised += '0';
            normalised += token;
            if (token.back() == '.')
                normalised += '0';
            return normalised;
        }
        return token;
    }

    static double TokenValue(std::string_view token) noexcept
    {
        // A sign of plus is allowed before a number (ISO 32000-1 7.3.3).
        if (!token.empty() && token.front() == '+')
            token.remove_prefix(1);
        // Short integers take the 32-bit path: "12345678" (8 characters) does, while "-12345678"
        // (9) goes to TextToNumber.
        if (token.find('.') == std::string_view::npos && token.size() < 9)
            return SmallIntegerValue(token);
        return TextToNumber(token);
    }

    TPDFObject* ParseNumberOrReference()
    {
        std::string scratch;
        const std::string_view first = ReadNumberToken(scratch);
        const double firstValue = TokenValue(first);
        // Only an integer can begin a reference such as "12 0 R".
        if (first.find('.') == std::string_view::npos) {
            const std::size_t afterFirst = FPos;
            SkipWhiteSpace();
            // The second number must start with a digit, so "1 -2 R" is not read as a reference.
            if (FPos < FText.size() && IsDigit(static_cast<unsigned char>(FText[FPos]))) {
                std::string scratch2;
                const std::string_view second = ReadNumberToken(scratch2);
                const double secondValue = TokenValue(second);
                SkipWhiteSpace();
                if (FPos < FText.size() && FText[FPos] == 'R') {
                    ++FPos;
                    return FStore.NewReference(RoundToInt32(firstValue), RoundToInt32(secondValue));
                }
            }
            // No 'R' followed, so the parser moves back: "12 0 obj" yields just 12, and the next
            // call reads 0.
            FPos = afterFirst;
        }
        return FStore.NewNumber(firstValue);
    }

    // Finds the matching ')' by counting nested parentheses and skipping escaped parentheses and
    // backslashes, then unescapes the body.
    TPDFObject* ParseLiteral()
    {
        std::size_t i = FPos + 1;
        int nesting = 1;
        while (i < FText.size()) {
            const char c = FText[i];
            if (c == '\\' && i + 2 < FText.size() &&
                (FText[i + 1] == '(' || FText[i + 1] == ')' || FText[i + 1] == '\\')) {
                i += 2;
                continue;
            }
            if (c == '(') {
                ++nesting;
            } else if (c == ')') {
                if (--nesting == 0)
                    break;
            }
            ++i;
        }
        // Unbalanced parentheses give nullptr and leave FPos at the opening '('.
        if (nesting > 0)
            return nullptr;
        const std::string_view body = FText.substr(FPos + 1, i - FPos - 1);
        FPos = i + 1;
        return FStore.NewString(UnescapeLiteral(body, true), false);
    }

    TPDFObject* ParseHex()
    {
        const std::size_t close = FText.find('>', FPos + 1);
        std::string_view body;
        if (close == std::string_view::npos) {
            body = FText.substr(FPos + 1, FText.size() > FPos + 2 ? FText.size() - FPos - 2 : 0);
            FPos = FText.size();
        } else {
            body = FText.substr(FPos + 1, close - FPos - 1);
            FPos = close + 1;
        }
        std::string bytes;
        bytes.reserve(body.size() / 2 + 1);
        int high = -1;
        // White space and any other non-hex byte are skipped, so "<4 1>" gives the single byte
        // 0x41.
        for (char ch : body) {
            const int v = HexValue(static_cast<unsigned char>(ch));
            if (v < 0)
                continue;
            if (high < 0) {
                high = v;
            } else {
                bytes += static_cast<char>(high * 16 + v);
                high = -1;
            }
        }
        // An odd digit count pads the last nibble with 0: "<ABC>" gives the bytes AB and C0.
        if (high >= 0)
            bytes += static_cast<char>(high * 16);
        return FStore.NewString(std::move(bytes), true);
    }

    // A name runs up to white space or a delimiter. "#" followed by two hex digits becomes one
    // byte, so "/A#20B" gives "A B"; a "#" without two valid hex digits is kept as it stands.
    TPDFObject* ParseName()
    {
        std::size_t end = FPos + 1;
        while (end < FText.size()) {
            const auto c = static_cast<unsigned char>(FText[end]);
            if (IsPDFWhiteSpace(c) || IsPDFDelimiter(c))
                break;
            ++end;
        }
        const std::string_view raw = FText.substr(FPos + 1, end - FPos - 1);
        FPos = end;
        std::string value;
        value.reserve(raw.size());
        for (std::size_t k = 0; k < raw.size(); ++k) {
            if (raw[k] == '#' && k + 2 < raw.size()) {
                const int hi = HexValue(static_cast<unsigned char>(raw[k + 1]));
                const int lo = HexValue(static_cast<unsigned char>(raw[k + 2]));
                if (hi >= 0 && lo >= 0) {
                    value += static_cast<char>(hi * 16 + lo);
                    k += 2;
                    continue;
                }
            }
            value += raw[k];
        }
        return FStore.NewName(value);
    }

public:
    // Backslash sequences of literal strings; objectRules also turns bare CR and CR LF into LF.
    static std::string UnescapeLiteral(std::string_view body, bool objectRules)
    {
        std::string out;
        out.reserve(body.size());
        for (std::size_t k = 0; k < body.size(); ++k) {
            const char c = body[k];
            if (c == '\\') {
                // A backslash that ends the body is dropped.
                if (k + 1 >= body.size())
                    break;
                const char n = body[++k];
                // Up to three octal digits make one byte, masked to 8 bits: "\101" gives 65 and
                // "\777" (511) gives 255.
                if (n >= '0' && n <= '7') {
                    int value = n - '0';
                    for (int d = 0;
                         d < 2 && k + 1 < body.size() && body[k + 1] >= '0' && body[k + 1] <= '7';
                         ++d)
                        value = value * 8 + (body[++k] - '0');
                    out += static_cast<char>(value & 0xFF);
                    continue;
                }
                switch (n) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                // A backslash before a line break is a line continuation and produces nothing; for
                // CR LF both characters are consumed.
                case '\n':
                    break;
                case '\r':
                    if (k + 1 < body.size() && body[k + 1] == '\n')
                        ++k;
                    break;
                // An unknown escape keeps the character and drops the backslash: "\q" gives "q".
                default:
                    out += n;
                    break;
                }
                continue;
            }
            // With objectRules false, as DecodeLiteralString uses it, CR bytes pass through
            // unchanged.
            if (objectRules && c == '\r') {
                out += '\n';
                if (k + 1 < body.size() && body[k + 1] == '\n')
                    ++k;
                continue;
            }
            out += c;
        }
        return out;
    }

private:
    TPDFStructure& FStore;
    std::string_view FText;
    std::size_t FPos = 0;
};

} // namespace

// Always returns an object. When nothing can be parsed it returns a new Null, and consumed covers
// only the leading white space and comments; on success consumed is the offset just past the
// object.
TPDFObject* TPDFStructure::ParseObjectAt(std::string_view text, std::size_t& consumed)
{
    TParser parser(*this, text);
    TPDFObject* result = nullptr;
    std::size_t skipped = 0;
    try {
        parser.SkipWhiteSpace();
        skipped = parser.Position();
        result = parser.ParseToken(0);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        result = nullptr;
    }
    if (result == nullptr) {
        consumed = skipped;
        return NewNull();
    }
    consumed = parser.Position();
    return result;
}

// Accepts only digits, at most one point and a minus in first place, after trimming control bytes
// and spaces. Anything else, such as "+-5", "1-2" or "1e3", gives 0.
double TextToNumber(std::string_view text) noexcept
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    // One sign of plus may stand before a number (ISO 32000-1 7.3.3), as a minus may.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return 0;
    }
    if (text.empty())
        return 0;
    const std::size_t minus = text.find('-');
    if (minus != std::string_view::npos && minus != 0)
        return 0;
    if (text.find_first_not_of("0123456789.-") != std::string_view::npos)
        return 0;
    const std::size_t point = text.find('.');
    if (point != std::string_view::npos && text.find('.', point + 1) != std::string_view::npos)
        return 0;
    std::int64_t whole = 0;
    if (point == std::string_view::npos)
        return ParseInt64(text, whole) ? static_cast<double>(whole) : 0.0;
    const std::string_view before = text.substr(0, point);
    if (!ParseInt64(before, whole))
        whole = 0;
    // The integer part is made positive and the sign is applied at the end from the minus
    // position. For "-0.5", "-0" parses as 0, so the sign would otherwise be lost: 0 + 0.5 becomes
    // -0.5.
    double value = static_cast<double>(whole < 0 ? -whole : whole);
    // At most nine fraction digits are used: "1.1234567891" adds 123456789 / 10^9. "5." has no
    // fraction digits and gives 5.
    std::string_view after = text.substr(point + 1, 9);
    std::int64_t fraction = 0;
    if (!after.empty() && ParseInt64(after, fraction) && fraction >= 0) {
        double scale = 1;
        for (std::size_t k = 0; k < after.size(); ++k)
            scale *= 10;
        value += static_cast<double>(fraction) / scale;
    }
    return minus == 0 ? -value : value;
}

// The token includes its delimiters; the first and last characters are removed without checking
// what they are.
std::string DecodeLiteralString(std::string_view token)
{
    if (token.size() < 2)
        return {};
    return TParser::UnescapeLiteral(token.substr(1, token.size() - 2), false);
}

// Letters and digits are kept and upper-cased, and everything else is dropped. A pair that
// contains a non-hex letter becomes a zero byte, so "<1G>" gives one byte 0; an odd count is
// padded, so "<ABC>" gives AB C0.
std::string DecodeHexString(std::string_view token)
{
    if (token.size() < 2 || token.front() != '<' || token.back() != '>')
        return {};
    std::string digits;
    digits.reserve(token.size());
    for (char ch : token.substr(1, token.size() - 2)) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            digits += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    if (digits.size() % 2 != 0)
        digits += '0';
    std::string out;
    out.reserve(digits.size() / 2);
    for (std::size_t k = 0; k < digits.size(); k += 2) {
        const int hi = HexValue(static_cast<unsigned char>(digits[k]));
        const int lo = HexValue(static_cast<unsigned char>(digits[k + 1]));
        out += static_cast<char>(hi < 0 || lo < 0 ? 0 : hi * 16 + lo);
    }
    return out;
}

} // namespace vintrel
