// Reading a Type 1 program (Adobe Type 1 Font Format): the cleartext part is rewritten into
// PDF object syntax and parsed with the object parser; the eexec part is decrypted and
// scanned for lenIV, the Subrs and the CharStrings.
#include "type1/Type1Internal.h"

#include <vintrel/reader/PDFObject.h>

#include <algorithm>
#include <cmath>

namespace vintrel::type1 {

namespace {

// Seeds the decryption of the whole eexec section in LoadType1Program, where the first four plain
// bytes it yields are dropped.
constexpr std::uint16_t EexecKey = 55665;
// Seeds the decryption of each charstring and subroutine in ReadPrivatePart, where lenIV leading
// plain bytes are dropped.
constexpr std::uint16_t CharstringKey = 4330;

// The Type 1 cipher; `skip` plain bytes at the start are dropped.
void Decrypt(std::span<const std::uint8_t> in, std::uint16_t key, std::size_t skip,
             std::vector<std::uint8_t>& out)
{
    // r is the running cipher state. Each plain byte depends on every cipher byte before it, so a
    // section must be decrypted from its first byte.
    std::uint16_t r = key;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::uint8_t c = in[i];
        const auto plain = static_cast<std::uint8_t>(c ^ (r >> 8));
        // The state advances from the cipher byte, not the plain one, and the cast keeps it to 16
        // bits.
        r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
        // Skipped bytes still go through the state update above, which is why skipping happens
        // here rather than by trimming the input. For example, 10 input bytes with skip 4 append
        // 6.
        if (i >= skip)
            out.push_back(plain);
    }
}

enum class TTokenKind { Number, Name, Word, String, HexString, Open, Close, BraceOpen, BraceClose };

// Text is a view into the scanner's text, so a token is valid only while that text lives.
struct TToken
{
    TTokenKind Kind = TTokenKind::Word;
    std::string_view Text; // names without their slash
};

// '%' counts as a delimiter so that a comment directly after a word ends the word.
bool IsDelimiter(unsigned char c) noexcept
{
    return c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' ||
           c == ']' || c == '{' || c == '}';
}

// Accepts an optional leading minus and digits with at most one point, with at least one digit.
// "-.5" is a number; ".", "+1", "1e5" and "16#FF" are not and are scanned as words.
bool IsNumber(std::string_view text) noexcept
{
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-')
        ++i;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            digits = true;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

class TScanner
{
public:
    explicit TScanner(std::string_view text) : FText(text) {}

    bool Next(TToken& token);
    // The bytes after one separator character, at most `length` of them.
    std::string_view Binary(std::size_t length)
    {
        FPos = std::min(FPos + 1, FText.size());
        // The written length is clamped to what is left. For example, 10 bytes left and a length
        // of 50 take 10.
        const std::size_t take = std::min(length, FText.size() - FPos);
        const std::string_view data = FText.substr(FPos, take);
        FPos += take;
        return data;
    }
    std::size_t Position() const noexcept { return FPos; }

private:
    std::string_view FText;
    std::size_t FPos = 0;
};

// Returns false only at the end of the text. The outer loop repeats because a comment, which runs
// to the line end, may be followed by more white space or comments.
bool TScanner::Next(TToken& token)
{
    const std::size_t size = FText.size();
    for (;;) {
        while (FPos < size && IsPDFWhiteSpace(static_cast<unsigned char>(FText[FPos])))
            ++FPos;
        if (FPos >= size)
            return false;
        if (FText[FPos] != '%')
            break;
        while (FPos < size && FText[FPos] != '\n' && FText[FPos] != '\r')
            ++FPos;
    }
    const std::size_t start = FPos;
    const char c = FText[FPos++];
    switch (c) {
    case '[':
        token = {TTokenKind::Open, FText.substr(start, 1)};
        return true;
    case ']':
        token = {TTokenKind::Close, FText.substr(start, 1)};
        return true;
    case '{':
        token = {TTokenKind::BraceOpen, FText.substr(start, 1)};
        return true;
    case '}':
        token = {TTokenKind::BraceClose, FText.substr(start, 1)};
        return true;
    // Nesting is counted so that inner balanced parentheses stay in the string. A backslash skips
    // the next byte, so escaped parentheses don't change the depth. An unclosed string runs to the
    // end of the text.
    case '(': {
        int depth = 1;
        while (FPos < size && depth > 0) {
            const char d = FText[FPos++];
            if (d == '\\')
                ++FPos;
            else if (d == '(')
                ++depth;
            else if (d == ')')
                --depth;
        }
        // A backslash as the last byte moves FPos one past the end; the clamp keeps substr in
        // range.
        FPos = std::min(FPos, size);
        token = {TTokenKind::String, FText.substr(start, FPos - start)};
        return true;
    }
    case '<': {
        while (FPos < size && FText[FPos] != '>')
            ++FPos;
        // The token runs through the closing '>' when there is one, otherwise to the end of the
        // text.
        FPos = std::min(FPos + 1, size);
        token = {TTokenKind::HexString, FText.substr(start, FPos - start)};
        return true;
    }
    case '/':
        while (FPos < size && !IsPDFWhiteSpace(static_cast<unsigned char>(FText[FPos])) &&
               !IsDelimiter(static_cast<unsigned char>(FText[FPos])))
            ++FPos;
        token = {TTokenKind::Name, FText.substr(start + 1, FPos - start - 1)};
        return true;
    // Only ')' and '>' can reach here alone; each becomes a one-character Word.
    default:
        if (IsDelimiter(static_cast<unsigned char>(c))) {
            token = {TTokenKind::Word, FText.substr(start, 1)};
            return true;
        }
        while (FPos < size && !IsPDFWhiteSpace(static_cast<unsigned char>(FText[FPos])) &&
               !IsDelimiter(static_cast<unsigned char>(FText[FPos])))
            ++FPos;
        token.Text = FText.substr(start, FPos - start);
        // The word's text decides the kind through IsNumber, so "def" is a Word and "12" a Number.
        token.Kind = IsNumber(token.Text) ? TTokenKind::Number : TTokenKind::Word;
        return true;
    }
}

bool IsWord(const TToken& token, std::string_view word)
{
    return token.Kind == TTokenKind::Word && token.Text == word;
}

// The cleartext in PDF syntax: PostScript's dictionary and array building dropped or turned
// into << >> and [ ], every other bare word kept as a name "/ps:word".
std::string RewriteCleartext(std::string_view text)
{
    // All tokens are gathered first so the loop below can look one or two tokens ahead.
    std::vector<TToken> tokens;
    TScanner scanner(text);
    TToken token;
    while (scanner.Next(token))
        tokens.push_back(token);

    std::vector<std::string> out;
    // Set by a dict operator (or a FontDirectory run ending at one), so the next begin opens "<<".
    // A begin with no dict before it emits nothing.
    bool pendingBegin = false;
    // True inside an Encoding array opened below; the next def or readonly closes it.
    bool inEncoding = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const TToken& t = tokens[i];
        // Worked case: "/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for dup 32 /space
        // put readonly def" becomes "/Encoding [ 32 /space ]". The fill loop is skipped, dup and
        // put are dropped, readonly closes the array, and def is dropped.
        if (inEncoding && (IsWord(t, "def") || IsWord(t, "readonly"))) {
            out.emplace_back("]");
            inEncoding = false;
            continue;
        }
        switch (t.Kind) {
        // Procedure bodies become arrays so their contents parse as array items.
        case TTokenKind::BraceOpen:
            out.emplace_back("[");
            continue;
        case TTokenKind::BraceClose:
            out.emplace_back("]");
            continue;
        case TTokenKind::Name:
            out.push_back("/" + std::string(t.Text));
            if (t.Text == "Encoding" && i + 1 < tokens.size()) {
                // "/Encoding StandardEncoding def" gives the name /StandardEncoding. ReadCleartext
                // then finds no Encoding array and keeps the standard names.
                if (IsWord(tokens[i + 1], "StandardEncoding")) {
                    out.emplace_back("/StandardEncoding");
                    ++i;
                } else if (i + 2 < tokens.size() && tokens[i + 1].Kind == TTokenKind::Number &&
                           IsWord(tokens[i + 2], "array")) {
                    out.emplace_back("[");
                    inEncoding = true;
                    // Up to the first dup: the loop that fills the array with .notdef.
                    i += 2;
                    while (i + 1 < tokens.size() && !IsWord(tokens[i + 1], "dup") &&
                           !IsWord(tokens[i + 1], "def") && !IsWord(tokens[i + 1], "readonly"))
                        ++i;
                }
            }
            continue;
        case TTokenKind::Word:
            break;
        // Numbers, strings, hex strings and square brackets pass through as written.
        default:
            out.emplace_back(t.Text);
            continue;
        }
        const std::string_view w = t.Text;
        // These operators only build or store values. Dropping them leaves key and value pairs in
        // order, so "/FontName /X def" becomes "/FontName /X".
        if (w == "readonly" || w == "def" || w == "currentdict" || w == "currentfile" ||
            w == "dup" || w == "put")
            continue;
        if (w == "end") {
            out.emplace_back(">>");
        } else if (w == "dict") {
            // Drops the size operand pushed before dict. For example, "/FontInfo 10 dict dup
            // begin" becomes "/FontInfo <<".
            if (!out.empty())
                out.pop_back();
            pendingBegin = true;
        } else if (w == "begin" && pendingBegin) {
            out.emplace_back("<<");
            pendingBegin = false;
        } else if (w == "FontDirectory") {
            // Every token from FontDirectory up to the next dict is discarded, its count included.
            // If no dict follows, the loop runs to the last token and nothing more is emitted.
            while (i + 1 < tokens.size() && !IsWord(tokens[i + 1], "dict"))
                ++i;
            if (i + 1 < tokens.size()) {
                ++i;
                pendingBegin = true;
            }
        } else {
            // Any other operator is kept as a name, e.g. "/ps:known", so the parser reads a value
            // instead of meeting a bare word.
            out.push_back("/ps:" + std::string(w));
        }
    }
    std::string joined;
    for (const std::string& piece : out) {
        joined += piece;
        joined += ' ';
    }
    return joined;
}

void ReadCleartext(TFontProgram& font, std::string_view text)
{
    for (int code = 0; code < 256; ++code)
        font.Encoding[static_cast<std::size_t>(code)] = StandardEncodingName(code);
    TPDFStructure store;
    // The outermost parsed object is taken as the font dictionary. Anything else leaves the
    // standard encoding set above and FontBBox at zero.
    TPDFObject* object = store.ParseObject(RewriteCleartext(text));
    TPDFDictionary* dict = object ? object->AsDictionary() : nullptr;
    if (!dict)
        return;
    // A box with fewer than four entries leaves FontBBox at zero.
    if (TPDFArray* box = dict->GetArray("FontBBox"); box && box->Count() >= 4)
        for (int i = 0; i < 4; ++i)
            font.FontBBox[static_cast<std::size_t>(i)] = box->NumberAt(i);
    // An Encoding array replaces the whole encoding: the program fills it with .notdef
    // before placing its names.
    if (TPDFArray* encoding = dict->GetArray("Encoding")) {
        for (std::string& name : font.Encoding)
            name.clear();
        double code = 0;
        for (int i = 0; i < encoding->Count(); ++i) {
            TPDFObject* item = encoding->Items(i);
            // A number sets the code for the names after it, and each name advances it. So "32
            // /space /exclam" fills codes 32 and 33, and names before any number start at 0. A
            // fractional code is truncated when it is used as an index.
            if (TPDFNumeric* number = item->AsNumeric()) {
                code = number->Value;
            } else if (TPDFName* name = item->AsName()) {
                // Codes outside 0 to 255 and .notdef names are skipped, but the code still
                // advances, so .notdef slots stay empty.
                if (code >= 0 && code < 256 && name->Value != ".notdef")
                    font.Encoding[static_cast<std::size_t>(code)] = name->Value;
                code += 1;
            }
        }
    }
}

bool IsHexDigit(std::uint8_t c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// White space is skipped and decoding ends at the first other non-hex byte. A lone last digit is
// dropped. For example, "4A 3f" gives 0x4A and 0x3F; the "| 0x20" folds uppercase letters to
// lowercase.
std::vector<std::uint8_t> DecodeHexEexec(std::span<const std::uint8_t> in)
{
    std::vector<std::uint8_t> out;
    out.reserve(in.size() / 2);
    int high = -1;
    for (std::uint8_t c : in) {
        if (IsPDFWhiteSpace(c))
            continue;
        if (!IsHexDigit(c))
            break;
        const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

std::size_t FindWord(std::span<const std::uint8_t> data, std::string_view word)
{
    // The first occurrence of the bytes, with no word-boundary check; npos when absent.
    const auto it = std::search(data.begin(), data.end(), word.begin(), word.end());
    return it == data.end() ? std::string_view::npos : static_cast<std::size_t>(it - data.begin());
}

bool IsText(std::span<const std::uint8_t> data)
{
    // An empty span counts as text, since all_of holds on no elements.
    return std::all_of(data.begin(), data.end(), [](std::uint8_t c) {
        return (c >= 32 && c < 127) || c == '\n' || c == '\r' || c == '\t';
    });
}

struct TParts
{
    std::vector<std::uint8_t> Clear;
    std::vector<std::uint8_t> Encrypted;
};

// Segments of a PFB file: 0x80, type (1 text, 2 binary, 3 end), 32-bit little-endian length.
bool SplitPFB(std::span<const std::uint8_t> data, TParts& parts)
{
    std::size_t pos = 0;
    // Each segment advances by its header at least, so the walk ends with the data.
    while (pos + 6 <= data.size() && data[pos] == 0x80) {
        // Type 3 ends the walk. Any type other than 1 is treated as binary and goes to Encrypted.
        const int type = data[pos + 1];
        if (type == 3)
            break;
        // The length is little-endian: bytes 0x10 0x27 0x00 0x00 give 10000.
        const std::size_t length = static_cast<std::size_t>(data[pos + 2]) |
                                   (static_cast<std::size_t>(data[pos + 3]) << 8) |
                                   (static_cast<std::size_t>(data[pos + 4]) << 16) |
                                   (static_cast<std::size_t>(data[pos + 5]) << 24);
        pos += 6;
        // A length past the data takes only what is there, so a truncated file keeps its bytes.
        const std::size_t take = std::min(length, data.size() - pos);
        // Text segments before any binary one accumulate in Clear; a text segment after binary
        // data ends the walk.
        auto& target = type == 1 && parts.Encrypted.empty() ? parts.Clear : parts.Encrypted;
        if (type == 1 && !parts.Encrypted.empty())
            break; // the trailer
        target.insert(target.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                      data.begin() + static_cast<std::ptrdiff_t>(pos + take));
        pos += take;
    }
    return !parts.Clear.empty() && !parts.Encrypted.empty();
}

// Splits at the word eexec and the white space after it.
bool SplitAtEexec(std::span<const std::uint8_t> data, TParts& parts)
{
    const std::size_t at = FindWord(data, "eexec");
    if (at == std::string_view::npos)
        return false;
    // Clear keeps "eexec" and the white space after it. Encrypted starts at the first byte that is
    // not white space.
    std::size_t start = at + 5;
    while (start < data.size() && IsPDFWhiteSpace(data[start]))
        ++start;
    parts.Clear.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(start));
    parts.Encrypted.assign(data.begin() + static_cast<std::ptrdiff_t>(start), data.end());
    return true;
}

bool IsRD(const TToken& t, std::string_view alias)
{
    // Names are accepted too, so the alias can match the "/RD" form as well as the bare operator.
    if (t.Kind != TTokenKind::Word && t.Kind != TTokenKind::Name)
        return false;
    return t.Text == "-|" || t.Text == "RD" || (!alias.empty() && t.Text == alias);
}

bool IsND(const TToken& t, std::string_view alias)
{
    if (t.Kind != TTokenKind::Word && t.Kind != TTokenKind::Name)
        return false;
    return t.Text == "|-" || t.Text == "ND" || (!alias.empty() && t.Text == alias);
}

// A binary string's length as written; the scanner clamps it to the data left.
std::size_t BinaryLength(double length)
{
    // Negative, zero, NaN and huge lengths give 0. Binary then reads nothing but still skips one
    // separator.
    return length > 0 && length < 1e9 ? static_cast<std::size_t>(length) : 0;
}

void ReadPrivatePart(TFontProgram& font, std::string_view text)
{
    enum class TMode { None, Subrs, CharStrings };
    TMode mode = TMode::None;
    TScanner scanner(text);
    // The two tokens before the current one. When RD arrives they hold "/name len" or "index len".
    TToken token, prev1, prev2;
    std::string_view rdAlias, ndAlias, lastName;
    // From /Private on, tracks which defined procedure calls readstring (the RD alias) and which
    // calls def (the ND alias). The first put inside braces stops this. So "/-| {string
    // currentfile exch readstring pop} executeonly def" sets rdAlias to "-|".
    bool watching = false;
    int braceDepth = 0;
    // Default of 4; a negative value makes add copy the bytes without decrypting them.
    int lenIV = 4;
    struct TRaw
    {
        std::string_view Name;
        std::string_view Data;
    };
    std::vector<std::string_view> subrs;
    std::vector<TRaw> charStrings;
    while (scanner.Next(token)) {
        if (token.Kind == TTokenKind::Name) {
            if (token.Text == "Private") {
                watching = true;
            } else if (token.Text == "Subrs") {
                mode = TMode::Subrs;
            } else if (token.Text == "CharStrings") {
                mode = TMode::CharStrings;
            } else if (token.Text == "lenIV") {
                TToken number;
                if (scanner.Next(number) && number.Kind == TTokenKind::Number)
                    lenIV = OperandToInt(TextToNumber(number.Text), 4);
                prev2 = token;
                prev1 = number;
                continue;
            }
        }
        if (watching) {
            if (token.Kind == TTokenKind::BraceOpen)
                ++braceDepth;
            else if (token.Kind == TTokenKind::BraceClose)
                braceDepth = std::max(0, braceDepth - 1);
            else if (token.Kind == TTokenKind::Name && braceDepth == 0)
                lastName = token.Text;
            else if (braceDepth > 0 && IsWord(token, "readstring"))
                rdAlias = lastName;
            else if (braceDepth > 0 && IsWord(token, "def"))
                ndAlias = lastName;
            else if (braceDepth > 0 && IsWord(token, "put"))
                watching = false;
        }
        if (mode == TMode::Subrs) {
            // The subroutine index before the length is not read, so Subrs are stored in the order
            // they appear. A token that IsND accepts ends the section.
            if (IsRD(token, rdAlias) && prev1.Kind == TTokenKind::Number) {
                const double length = TextToNumber(prev1.Text);
                subrs.push_back(scanner.Binary(BinaryLength(length)));
            } else if (IsND(token, ndAlias)) {
                mode = TMode::None;
            }
        } else if (mode == TMode::CharStrings) {
            if (IsRD(token, rdAlias) && prev1.Kind == TTokenKind::Number &&
                prev2.Kind == TTokenKind::Name) {
                const double length = TextToNumber(prev1.Text);
                // Binary moves the scanner past the raw bytes, so their contents are never
                // tokenized.
                const std::string_view data = scanner.Binary(BinaryLength(length));
                charStrings.push_back({prev2.Text, data});
            } else if (IsWord(token, "end")) {
                mode = TMode::None;
            }
        }
        prev2 = prev1;
        prev1 = token;
    }

    // Charstrings and subroutines are decrypted once here, with the final lenIV.
    auto add = [&](std::string_view raw) {
        TSpan span;
        // Spans hold offsets into Data rather than pointers, so later appends that reallocate Data
        // keep them valid.
        span.Offset = static_cast<std::uint32_t>(font.Data.size());
        const auto bytes = std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
        if (lenIV < 0)
            font.Data.insert(font.Data.end(), bytes.begin(), bytes.end());
        else
            Decrypt(bytes, CharstringKey, static_cast<std::size_t>(lenIV), font.Data);
        span.Length = static_cast<std::uint32_t>(font.Data.size() - span.Offset);
        return span;
    };
    for (std::string_view raw : subrs)
        font.Subrs.push_back(add(raw));
    for (const TRaw& raw : charStrings) {
        // GlyphNames and CharStrings grow together, so an index is valid in both.
        const int index = static_cast<int>(font.CharStrings.size());
        font.CharStrings.push_back(add(raw.Data));
        font.GlyphNames.emplace_back(raw.Name);
        // A later definition of a name replaces an earlier one, as def does.
        font.NameIndex.insert_or_assign(std::string(raw.Name), index);
    }
}

} // namespace

bool LoadType1Program(TFontProgram& font, std::span<const std::uint8_t> data, std::int64_t length1,
                      std::int64_t length2, std::int64_t length3, bool& consistent)
{
    // Resets the program so a failed load leaves nothing from a previous one.
    font = TFontProgram();
    const auto size = static_cast<std::int64_t>(data.size());
    // For example, with 1000 bytes, lengths 300, 600 and 0 are consistent, but 300, 600 and 200
    // are not.
    consistent = length1 > 0 && length2 > 0 && length3 >= 0 && length1 + length2 <= size &&
                 length1 + length2 + length3 <= size;
    TParts parts;
    bool split = false;
    // A PFB file is recognized by its first segment header, and the stream lengths are not used to
    // split it.
    if (data.size() >= 2 && data[0] == 0x80 && data[1] == 1) {
        split = SplitPFB(data, parts);
    } else if (consistent) {
        const auto l1 = static_cast<std::size_t>(length1);
        const auto l2 = static_cast<std::size_t>(length2);
        parts.Clear.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(l1));
        // The Length3 part is not read.
        auto encrypted = data.subspan(l1, l2);
        // Cleartext that runs past Length1 up to its eexec moves the split there.
        const std::size_t at = FindWord(encrypted, "eexec");
        // "eexec" in the Length2 part with only text before it means Length1 ended inside the
        // cleartext. The split moves past it, and the lengths are reported as inconsistent.
        if (at != std::string_view::npos && IsText(encrypted.first(at))) {
            std::size_t start = at + 5;
            while (start < encrypted.size() && IsPDFWhiteSpace(encrypted[start]))
                ++start;
            parts.Clear.insert(parts.Clear.end(), encrypted.begin(),
                               encrypted.begin() + static_cast<std::ptrdiff_t>(start));
            encrypted = encrypted.subspan(start);
            consistent = false;
        }
        parts.Encrypted.assign(encrypted.begin(), encrypted.end());
        split = !parts.Encrypted.empty();
    }
    if (!split) {
        // Clears anything a failed PFB walk or length split left before searching the whole data
        // for eexec.
        parts = TParts();
        split = SplitAtEexec(data, parts);
    }
    if (!split)
        return false;

    // Hexadecimal eexec data starts with four hex digits.
    if (parts.Encrypted.size() >= 4 &&
        std::all_of(parts.Encrypted.begin(), parts.Encrypted.begin() + 4, IsHexDigit))
        parts.Encrypted = DecodeHexEexec(parts.Encrypted);

    // The cleartext is read first, filling Encoding and FontBBox before the private part adds the
    // glyphs.
    ReadCleartext(font, std::string_view(reinterpret_cast<const char*>(parts.Clear.data()),
                                         parts.Clear.size()));
    std::vector<std::uint8_t> plain;
    plain.reserve(parts.Encrypted.size());
    // The four plain bytes at the start of the eexec section are dropped.
    Decrypt(parts.Encrypted, EexecKey, 4, plain);
    ReadPrivatePart(font,
                    std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
    font.CharstringType = 1;
    // A program with no charstrings reports failure even though its type is set.
    return !font.CharStrings.empty();
}

} // namespace vintrel::type1
