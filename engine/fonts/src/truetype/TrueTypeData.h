// Private state of the sfnt parser: the program bytes and where each table lies in them.
// Tables are located at load; glyph records, cmap entries and 'post' names are read from the
// bytes when first asked for, so loading a face of 65,535 glyphs costs a directory walk.
#pragma once

#include "truetype/TrueTypeParser.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vintrel {

// Big-endian reads that yield zero past the end of the bytes: damaged programs read as if
// padded with zeros, never beyond the buffer.
class TTTBytes
{
public:
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;

    bool Has(std::size_t pos, std::size_t count) const noexcept
    {
        return pos <= Size && Size - pos >= count;
    }
    std::uint32_t U8(std::size_t pos) const noexcept { return pos < Size ? Data[pos] : 0u; }
    std::uint32_t U16(std::size_t pos) const noexcept
    {
        if (!Has(pos, 2))
            return 0;
        return (std::uint32_t{Data[pos]} << 8) | Data[pos + 1];
    }
    std::int32_t S16(std::size_t pos) const noexcept
    {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(U16(pos)));
    }
    std::uint32_t U32(std::size_t pos) const noexcept
    {
        if (!Has(pos, 4))
            return 0;
        return (std::uint32_t{Data[pos]} << 24) | (std::uint32_t{Data[pos + 1]} << 16) |
               (std::uint32_t{Data[pos + 2]} << 8) | Data[pos + 3];
    }
};

// An offset that lies nowhere in the bytes (a table offset below the offset base).
inline constexpr std::size_t TTNowhere = static_cast<std::size_t>(-1) / 2;

struct TTTTable
{
    std::uint32_t Tag = 0;
    std::uint32_t Checksum = 0;
    std::size_t Offset = TTNowhere; // offset base already subtracted
    std::size_t Length = 0;
};

// Where a cmap subtable's arrays lie, found once at load.
struct TTTSubtable
{
    std::size_t Start = TTNowhere;
    std::size_t Length = 0;
    // format 4: segment count and whether endCodes ascend (binary search allowed);
    // format 12: group count (limited to the groups present in the bytes).
    std::uint32_t Count = 0;
    bool Ascending = false;
    // Codes mapped, summed over segments or groups (the "exactly 256 entries" test).
    std::uint64_t Entries = 0;
};

class TPDFTrueTypeParserImpl
{
public:
    std::vector<std::uint8_t> Storage;
    TTTBytes Bytes;
    std::vector<TTTTable> Directory;

    TPDFTTHead Head;
    int NumGlyphs = 0;
    int GlyphCount = 0;
    std::size_t Loca = TTNowhere;
    std::size_t Glyf = TTNowhere;
    std::size_t CFFOffset = 0;
    std::size_t CFFLength = 0;

    std::vector<TPDFTTEncodingRecord> CMapRecords;
    std::vector<TTTSubtable> CMapTables;

    int Ascender = 0, Descender = 0, LineGap = 0;
    int NumberOfHMetrics = 0;
    std::size_t Hmtx = TTNowhere;

    std::size_t Post = TTNowhere;

    // 'post' names, read on first use.
    mutable std::once_flag PostOnce;
    mutable std::vector<std::string_view> PostNames;
    mutable std::unordered_map<std::string_view, int> PostIndex;

    bool Parse(std::size_t header, std::size_t offsetBase);
    const TTTTable* Find(const char (&tag)[5]) const noexcept;
    void ReadCMap(std::size_t at);
    void ReadPostNames() const;

    // Byte offset of a glyph's record in 'glyf' and its length per 'loca'; false for an empty
    // glyph or an index outside the font.
    bool GlyphRange(int glyph, std::size_t& start, std::size_t& length) const noexcept;
    int SubtableGlyph(int subtable, std::uint32_t code) const noexcept;
    int SegmentGlyph(const TTTSubtable& table, std::uint32_t segment,
                     std::uint32_t code) const noexcept;
};

} // namespace vintrel
