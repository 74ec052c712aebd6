// Reading a CFF program (Adobe Technical Note 5176): header, INDEXes, Top, font and Private
// DICTs, charsets, encodings and FDSelect. Offsets come from the file: every read is checked
// and reads past the end give zeros.
#include "type1/Type1Internal.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vintrel::type1 {

namespace {

// Big-endian reader over the CFF bytes that checks every position; any byte past the end reads as
// 0.
class TReader
{
public:
    explicit TReader(std::span<const std::uint8_t> data) : FData(data) {}

    std::size_t Size() const noexcept { return FData.size(); }
    std::uint32_t Byte(std::size_t at) const noexcept { return at < FData.size() ? FData[at] : 0; }
    // Reads bytes big-endian; e.g. 01 02 with bytes = 2 is 258.
    std::uint32_t Card(std::size_t at, int bytes) const noexcept
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | Byte(at + static_cast<std::size_t>(i));
        return value;
    }
    // A slice clamped to the data.
    TSpan Slice(std::size_t offset, std::size_t length) const noexcept
    {
        // An offset past the end gives an empty span; otherwise the length is cut to what remains,
        // e.g. offset 90 and length 20 in 100 bytes give 90, 10.
        if (offset >= FData.size())
            return {};
        length = std::min(length, FData.size() - offset);
        return {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length)};
    }
    // Expects a span made by Slice on the same data, which keeps it in range.
    std::span<const std::uint8_t> Bytes(TSpan span) const noexcept
    {
        return FData.subspan(span.Offset, span.Length);
    }

private:
    std::span<const std::uint8_t> FData;
};

// Reads an INDEX at `offset`; returns the offset after it.
std::size_t ReadIndex(const TReader& r, std::size_t offset, std::vector<TSpan>& items)
{
    items.clear();
    if (offset >= r.Size())
        return offset;
    // Example: count 2, offSize 1 and offsets 1 4 6 at offset 0 put the offsets in bytes 3 to 5
    // and data from byte 6; items are (6,3) and (9,2) and the result is 11.
    const std::uint32_t count = r.Card(offset, 2);
    if (count == 0)
        return offset + 2;
    const int offSize = static_cast<int>(r.Byte(offset + 2));
    // An invalid offset size returns the end of the data, so every INDEX read after it comes out
    // empty.
    if (offSize < 1 || offSize > 4)
        return r.Size();
    const std::size_t offsets = offset + 3;
    // Offsets count from one, so the base is the byte just before the data.
    const std::size_t dataBase = offsets + (count + 1) * static_cast<std::size_t>(offSize) - 1;
    if (offsets + (count + 1) * static_cast<std::size_t>(offSize) > r.Size())
        return r.Size();
    items.reserve(count);
    std::uint32_t start = r.Card(offsets, offSize);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t end =
            r.Card(offsets + (i + 1) * static_cast<std::size_t>(offSize), offSize);
        // An item with a zero or descending offset is kept as an empty span so later items keep
        // their indices.
        if (end >= start && start >= 1)
            items.push_back(r.Slice(dataBase + start, end - start));
        else
            items.push_back({});
        start = end;
    }
    // The last offset marks the end of the data.
    return dataBase + start;
}

// A DICT as operator -> operands; escaped operators are 1200 + the second byte.
class TDict
{
public:
    void Parse(std::span<const std::uint8_t> bytes);
    // Linear search; with a repeated operator, the first entry wins.
    const std::vector<double>* Get(int op) const
    {
        for (const auto& entry : FEntries)
            if (entry.first == op)
                return &entry.second;
        return nullptr;
    }
    double Number(int op, double defaultValue, std::size_t index = 0) const
    {
        const std::vector<double>* values = Get(op);
        return values && index < values->size() ? (*values)[index] : defaultValue;
    }

private:
    std::vector<std::pair<int, std::vector<double>>> FEntries;
};

// Decodes a nibble-packed real made of digits, point, E, E-, and minus, ending at nibble f; e.g.
// bytes 2a 5f give "2.5". The reserved nibble d adds nothing.
double ReadReal(std::span<const std::uint8_t> bytes, std::size_t& pos)
{
    // At most 64 characters of a real are kept; longer ones come only from damaged data.
    char text[64];
    std::size_t length = 0;
    auto add = [&](char c) {
        if (length < sizeof text)
            text[length++] = c;
    };
    bool done = false;
    while (!done && pos < bytes.size()) {
        const int b = bytes[pos++];
        for (int nibble : {b >> 4, b & 15}) {
            if (nibble <= 9)
                add(static_cast<char>('0' + nibble));
            else if (nibble == 0xa)
                add('.');
            else if (nibble == 0xb)
                add('E');
            else if (nibble == 0xc) {
                add('E');
                add('-');
            } else if (nibble == 0xe)
                add('-');
            else if (nibble == 0xf) {
                done = true;
                break;
            }
        }
    }
    double value = 0;
    // Text that does not parse, or a value that is not finite, gives 0.
    const auto result = std::from_chars(text, text + length, value);
    if (result.ec != std::errc() || !std::isfinite(value))
        return 0;
    return value;
}

void TDict::Parse(std::span<const std::uint8_t> bytes)
{
    FEntries.clear();
    std::vector<double> operands;
    std::size_t pos = 0;
    auto at = [&](std::size_t i) -> int { return i < bytes.size() ? bytes[i] : 0; };
    while (pos < bytes.size()) {
        const int b = bytes[pos++];
        double value = 0;
        // Bytes up to 21 are operators, each taking every operand collected since the previous
        // operator.
        if (b <= 21) {
            int op = b;
            if (b == 12) {
                op = 1200 + at(pos);
                ++pos;
            }
            FEntries.emplace_back(op, operands);
            operands.clear();
            continue;
        }
        if (b == 28) {
            value = static_cast<std::int16_t>((at(pos) << 8) | at(pos + 1));
            pos += 2;
        } else if (b == 29) {
            value = static_cast<std::int32_t>((static_cast<std::uint32_t>(at(pos)) << 24) |
                                              (static_cast<std::uint32_t>(at(pos + 1)) << 16) |
                                              (static_cast<std::uint32_t>(at(pos + 2)) << 8) |
                                              static_cast<std::uint32_t>(at(pos + 3)));
            pos += 4;
        } else if (b == 30) {
            value = ReadReal(bytes, pos);
        } else if (b >= 32 && b <= 246) {
            value = b - 139;
        } else if (b >= 247 && b <= 250) {
            value = (b - 247) * 256 + at(pos) + 108;
            ++pos;
        } else if (b >= 251 && b <= 254) {
            value = -(b - 251) * 256 - at(pos) - 108;
            ++pos;
        } else {
            continue; // 22..27, 31, 255: reserved
        }
        // A DICT operator takes at most 48 operands.
        if (operands.size() < 48)
            operands.push_back(value);
    }
}

// Operator numbers as Parse stores them.
constexpr int OpCharset = 15, OpEncoding = 16, OpCharStrings = 17, OpPrivate = 18, OpSubrs = 19,
              OpDefaultWidthX = 20, OpNominalWidthX = 21, OpFontMatrix = 1207, OpROS = 1230,
              OpFDArray = 1236, OpFDSelect = 1237;

// Turns a DICT operand into an offset; zero, negative values and values of 2^32 and above give 0,
// which callers read as absent.
std::size_t Offset(double value)
{
    return value > 0 && value < 4294967296.0 ? static_cast<std::size_t>(value) : 0;
}

// The Private DICT of a Top or font DICT: widths and local subroutines.
void ReadPrivate(const TReader& r, const TDict& owner, TPrivateWidths& widths,
                 std::vector<TSpan>& subrs)
{
    const std::vector<double>* entry = owner.Get(OpPrivate);
    if (!entry || entry->size() < 2)
        return;
    // The Private operator's operands are the size and then the offset.
    const std::size_t size = Offset((*entry)[0]);
    const std::size_t offset = Offset((*entry)[1]);
    const TSpan span = r.Slice(offset, size);
    TDict dict;
    dict.Parse(r.Bytes(span));
    widths.DefaultWidthX = dict.Number(OpDefaultWidthX, 0);
    widths.NominalWidthX = dict.Number(OpNominalWidthX, 0);
    // The Subrs offset is relative to the start of the Private DICT; a zero offset or an empty
    // Private DICT leaves the list as passed in.
    const std::size_t subrsOffset = Offset(dict.Number(OpSubrs, 0));
    if (subrsOffset > 0 && span.Length > 0)
        ReadIndex(r, offset + subrsOffset, subrs);
}

std::string SIDName(const TReader& r, const std::vector<TSpan>& strings, std::uint32_t sid)
{
    // SIDs below StandardStringCount name standard strings and the rest index the String INDEX; an
    // SID past it gives an empty name.
    if (sid < StandardStringCount)
        return std::string(StandardString(sid));
    const std::size_t index = sid - StandardStringCount;
    if (index >= strings.size())
        return {};
    const auto bytes = r.Bytes(strings[index]);
    return std::string(bytes.begin(), bytes.end());
}

// Charset values by glyph: SIDs, or CIDs for a CID-keyed font.
std::vector<std::uint32_t> ReadCharset(const TReader& r, std::size_t offset, std::size_t glyphs)
{
    std::vector<std::uint32_t> values(glyphs, 0);
    // Offsets 0, 1 and 2 name predefined charsets rather than positions; with 0, glyph g takes SID
    // g below 229.
    if (offset <= 2) {
        std::span<const std::uint16_t> table;
        if (offset == 1)
            table = ExpertCharset();
        else if (offset == 2)
            table = ExpertSubsetCharset();
        for (std::size_t g = 0; g < glyphs; ++g) {
            if (offset == 0)
                values[g] = g < 229 ? static_cast<std::uint32_t>(g) : 0;
            else
                values[g] = g < table.size() ? table[g] : 0;
        }
        return values;
    }
    const std::uint32_t format = r.Byte(offset);
    std::size_t pos = offset + 1;
    // Glyph 0 is never listed, so the walk starts at glyph 1 and values[0] stays 0.
    std::size_t g = 1;
    if (format == 0) {
        for (; g < glyphs; ++g, pos += 2)
            values[g] = r.Card(pos, 2);
        return values;
    }
    // Any other format leaves every glyph at 0.
    if (format != 1 && format != 2)
        return values;
    // Format 1 ranges count further glyphs in one byte, format 2 in two; e.g. first 100 with 2
    // left gives three glyphs 100, 101, 102.
    const int leftBytes = format == 1 ? 1 : 2;
    // Every range fills at least one glyph, so the walk ends after `glyphs` ranges.
    while (g < glyphs) {
        const std::uint32_t first = r.Card(pos, 2);
        const std::uint32_t left = r.Card(pos + 2, leftBytes);
        pos += 2 + static_cast<std::size_t>(leftBytes);
        for (std::uint32_t i = 0; i <= left && g < glyphs; ++i, ++g)
            values[g] = (first + i) & 0xffff;
    }
    return values;
}

void ReadEncoding(const TReader& r, std::size_t offset, TFontProgram& font,
                  const std::vector<TSpan>& strings)
{
    for (std::string& name : font.Encoding)
        name.clear();
    // Offsets 0 and 1 name the standard and expert encodings; codes whose SID is 0 stay unencoded.
    if (offset <= 1) {
        for (int code = 0; code < 256; ++code) {
            const std::uint16_t sid =
                offset == 0 ? StandardEncodingSID(code) : ExpertEncodingSID(code);
            if (sid != 0)
                font.Encoding[static_cast<std::size_t>(code)] = StandardString(sid);
        }
        return;
    }
    const std::size_t glyphs = font.GlyphNames.size();
    const std::uint32_t formatByte = r.Byte(offset);
    // The high bit of the format byte flags supplements and is not part of the format.
    const std::uint32_t format = formatByte & 0x7f;
    std::size_t pos = offset + 1;
    auto place = [&](std::uint32_t code, std::size_t glyph) {
        if (code < 256 && glyph < glyphs)
            font.Encoding[code] = font.GlyphNames[glyph];
    };
    if (format == 0) {
        // Format 0 lists one code for each glyph from 1 upward.
        const std::uint32_t count = r.Byte(pos++);
        for (std::uint32_t i = 0; i < count; ++i)
            place(r.Byte(pos++), i + 1);
    } else if (format == 1) {
        const std::uint32_t ranges = r.Byte(pos++);
        std::size_t glyph = 1;
        // Format 1 gives ranges of consecutive codes for consecutive glyphs; e.g. first 65 with 2
        // left encodes codes 65 to 67 as the next three glyphs.
        for (std::uint32_t i = 0; i < ranges; ++i) {
            const std::uint32_t first = r.Byte(pos);
            const std::uint32_t left = r.Byte(pos + 1);
            pos += 2;
            for (std::uint32_t j = 0; j <= left; ++j)
                place(first + j, glyph++);
        }
    } else {
        // An unknown format leaves the encoding empty and skips supplements.
        return;
    }
    if (formatByte & 0x80) {
        // Supplements: further codes for glyphs already encoded, named by SID.
        const std::uint32_t count = r.Byte(pos++);
        for (std::uint32_t i = 0; i < count; ++i, pos += 3) {
            const std::uint32_t code = r.Byte(pos);
            font.Encoding[code & 0xff] = SIDName(r, strings, r.Card(pos + 1, 2));
        }
    }
    // Codes naming .notdef are cleared so they read as unencoded.
    for (std::string& name : font.Encoding)
        if (name == ".notdef")
            name.clear();
}

void ReadFDSelect(const TReader& r, std::size_t offset, TFontProgram& font)
{
    // Glyphs that no entry covers keep Font DICT 0.
    const std::size_t glyphs = font.CharStrings.size();
    font.FDSelect.assign(glyphs, 0);
    const std::uint32_t format = r.Byte(offset);
    // Format 0 holds one byte per glyph.
    if (format == 0) {
        for (std::size_t g = 0; g < glyphs; ++g)
            font.FDSelect[g] = static_cast<std::uint8_t>(r.Byte(offset + 1 + g));
    } else if (format == 3) {
        // Format 3 has a range count, then a first glyph and FD per range, with a sentinel glyph
        // after the last; e.g. first 0 fd 0, first 10 fd 1, sentinel 20 send glyphs 0 to 9 to FD 0
        // and 10 to 19 to FD 1.
        const std::uint32_t ranges = r.Card(offset + 1, 2);
        std::size_t pos = offset + 3;
        std::uint32_t first = r.Card(pos, 2);
        for (std::uint32_t i = 0; i < ranges; ++i) {
            const std::uint32_t fd = r.Byte(pos + 2);
            const std::uint32_t next = r.Card(pos + 3, 2);
            // Ranges must ascend; a descending one ends the table, which keeps the fill
            // within one pass over the glyphs.
            if (next < first)
                break;
            for (std::uint32_t g = first; g < next && g < glyphs; ++g)
                font.FDSelect[g] = static_cast<std::uint8_t>(fd);
            first = next;
            pos += 3;
        }
    }
}

// Walks an OpenType table directory, with the table count at byte 4 and 16-byte records from byte
// 12 holding tag, checksum, offset and length; a missing table gives an empty span.
std::span<const std::uint8_t> FindCFFTable(std::span<const std::uint8_t> data)
{
    const TReader r(data);
    const std::uint32_t tables = r.Card(4, 2);
    for (std::uint32_t i = 0; i < tables; ++i) {
        const std::size_t record = 12 + 16 * static_cast<std::size_t>(i);
        if (record + 16 > data.size())
            break;
        if (r.Card(record, 4) == 0x43464620u) { // 'CFF '
            const TSpan span = r.Slice(r.Card(record + 8, 4), r.Card(record + 12, 4));
            return data.subspan(span.Offset, span.Length);
        }
    }
    return {};
}

} // namespace

bool LoadCFFProgram(TFontProgram& font, std::span<const std::uint8_t> data)
{
    // The font is reset first, so nothing from an earlier load remains even when this load fails.
    font = TFontProgram();
    // An OpenType wrapper is unwrapped to its CFF table first.
    if (data.size() >= 4 && data[0] == 'O' && data[1] == 'T' && data[2] == 'T' && data[3] == 'O')
        data = FindCFFTable(data);
    // Only major version 1 is accepted.
    if (data.size() < 4 || data[0] != 1)
        return false;
    // The bytes are copied into the font, and every span read below is an offset into this copy.
    font.Data.assign(data.begin(), data.end());
    const TReader r(font.Data);

    std::vector<TSpan> names, topDicts, strings;
    // The header size at byte 2 gives the start of the Name INDEX; the Name, Top DICT, String and
    // Global Subr INDEXes follow one another.
    std::size_t pos = r.Byte(2);
    pos = ReadIndex(r, pos, names);
    pos = ReadIndex(r, pos, topDicts);
    pos = ReadIndex(r, pos, strings);
    ReadIndex(r, pos, font.GlobalSubrs);
    if (topDicts.empty())
        return false;

    TDict top;
    // Only the first Top DICT is read.
    top.Parse(r.Bytes(topDicts[0]));
    // A ROS entry marks a CID-keyed font.
    font.CIDKeyed = top.Get(OpROS) != nullptr;
    // The outline scale is read from the matrix's first entry: skewed or rotated font
    // matrices are not kept.
    double topA = 0.001;
    bool topGiven = false;
    if (const std::vector<double>* matrix = top.Get(OpFontMatrix); matrix && !matrix->empty()) {
        topA = (*matrix)[0];
        topGiven = true;
        // E.g. a first entry of 0.0005 gives scale 0.5, and a zero entry gives 1.
        font.Scale = topA == 0 ? 1.0 : 1000.0 * topA;
    }
    if (!std::isfinite(font.Scale))
        font.Scale = 1.0;
    ReadIndex(r, Offset(top.Number(OpCharStrings, 0)), font.CharStrings);
    // A missing or empty CharStrings INDEX makes the load fail.
    if (font.CharStrings.empty())
        return false;
    const std::size_t glyphs = font.CharStrings.size();
    font.CharstringType = 2;

    const std::vector<std::uint32_t> charset =
        ReadCharset(r, Offset(top.Number(OpCharset, 0)), glyphs);
    font.GlyphNames.resize(glyphs);
    if (font.CIDKeyed) {
        std::uint32_t maxCID = 0;
        for (std::uint32_t cid : charset)
            maxCID = std::max(maxCID, cid);
        font.CIDToGlyph.assign(static_cast<std::size_t>(maxCID) + 1, -1);
        // Glyphs are walked from the last down, so when two glyphs share a CID the lower index
        // wins; glyphs 3 and 7 on CID 50 map 50 to 3.
        for (std::size_t g = glyphs; g-- > 0;) {
            font.CIDToGlyph[charset[g]] = static_cast<std::int32_t>(g);
            font.GlyphNames[g] = "CID:" + std::to_string(charset[g]);
        }
    } else {
        font.GlyphNames[0] = ".notdef";
        for (std::size_t g = 1; g < glyphs; ++g)
            font.GlyphNames[g] = SIDName(r, strings, charset[g]);
        // emplace keeps the first glyph of a repeated name; empty names are not indexed.
        font.NameIndex.reserve(glyphs);
        for (std::size_t g = 0; g < glyphs; ++g)
            if (!font.GlyphNames[g].empty())
                font.NameIndex.emplace(font.GlyphNames[g], static_cast<int>(g));
        // Read after GlyphNames is filled, since custom encodings name glyphs by index.
        ReadEncoding(r, Offset(top.Number(OpEncoding, 0)), font, strings);
    }

    ReadPrivate(r, top, font.Widths, font.Subrs);
    if (font.CIDKeyed) {
        ReadFDSelect(r, Offset(top.Number(OpFDSelect, 0)), font);
        std::vector<TSpan> fontDicts;
        ReadIndex(r, Offset(top.Number(OpFDArray, 0)), fontDicts);
        font.FDSubrs.resize(fontDicts.size());
        font.FDWidths.resize(fontDicts.size());
        // Font DICTs without a usable matrix keep the top scale.
        std::vector<double> fdScale(fontDicts.size(), font.Scale);
        bool fdMatrices = false;
        for (std::size_t i = 0; i < fontDicts.size(); ++i) {
            TDict dict;
            dict.Parse(r.Bytes(fontDicts[i]));
            ReadPrivate(r, dict, font.FDWidths[i], font.FDSubrs[i]);
            const std::vector<double>* matrix = dict.Get(OpFontMatrix);
            if (matrix == nullptr || matrix->empty() || (*matrix)[0] == 0)
                continue;
            // A Font DICT's matrix maps its charstrings into the Top DICT's space; a Top DICT
            // that gives none, or gives the default 1/1000, leaves the Font DICT's alone
            // (writers put the usual 1/1000 in both places, and meant it once).
            double a = (*matrix)[0];
            // Example: a Top matrix given as 0.002 and a Font DICT 0.5 give a = 0.001 and scale 1;
            // a Top of 0.001 leaves a Font DICT 0.0005 at scale 0.5.
            if (topGiven && std::fabs(topA * 1000.0 - 1.0) > 1e-9)
                a *= topA;
            const double scale = 1000.0 * a;
            if (std::isfinite(scale) && scale != 0) {
                fdScale[i] = scale;
                fdMatrices = true;
            }
        }
        // FDScale is filled only when some Font DICT gave a usable matrix.
        if (fdMatrices)
            font.FDScale = std::move(fdScale);
    }
    return true;
}

} // namespace vintrel::type1
