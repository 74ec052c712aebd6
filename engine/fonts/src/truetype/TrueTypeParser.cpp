// sfnt loading: the table directory, 'head', 'maxp', 'hhea', the 'cmap' subtables and 'post'
// names. Glyph records are read in TrueTypeGlyph.cpp when a glyph is first drawn.
#include "truetype/TrueTypeData.h"

#include <algorithm>

namespace vintrel {

namespace {

// Packs a four-character tag big-endian, as the directory stores it, so Tag("head") equals the U32
// read from a 'head' directory entry.
constexpr std::uint32_t Tag(const char (&text)[5]) noexcept
{
    return (std::uint32_t{static_cast<std::uint8_t>(text[0])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(text[1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(text[2])} << 8) |
           std::uint32_t{static_cast<std::uint8_t>(text[3])};
}

// Version 1.0 in 16.16 fixed point. It marks TrueType outlines in the sfnt header and is the only
// 'hhea' version accepted.
constexpr std::uint32_t VersionOne = 0x00010000;

// unitsPerEm outside the range the format allows (16..16384) counts as 2048: a zero or absurd
// value must not divide the outline and the metrics.
int SaneUnitsPerEm(std::uint32_t value) noexcept
{
    // For example, 0 or 20000 become 2048, while 1000 stays 1000.
    return value >= 16 && value <= 16384 ? static_cast<int>(value) : 2048;
}

// Returned by CMapRecord for a bad index or an unloaded parser, so callers always receive a valid
// reference.
const TPDFTTEncodingRecord NoRecord{};

} // namespace

// Linear search in directory order. When tags are duplicated, the first entry wins.
const TTTTable* TPDFTrueTypeParserImpl::Find(const char (&tag)[5]) const noexcept
{
    const std::uint32_t wanted = Tag(tag);
    for (const TTTTable& table : Directory)
        if (table.Tag == wanted)
            return &table;
    return nullptr;
}

// Reads the sfnt header at `header` and subtracts `offsetBase` from every table offset. Only an
// unreadable header or an unknown version fails. Missing tables leave their fields at defaults,
// and reads at TTNowhere offsets yield zeros through TTTBytes.
bool TPDFTrueTypeParserImpl::Parse(std::size_t header, std::size_t offsetBase)
{
    Bytes = TTTBytes{Storage.data(), Storage.size()};
    // The 12-byte header holds the version, numTables and three search fields.
    if (!Bytes.Has(header, 12))
        return false;
    const std::uint32_t version = Bytes.U32(header);
    // Accepts 1.0 and the 'true', 'typ1' and 'OTTO' tags. A 'ttcf' collection header fails here,
    // so collections go through LoadFace, which passes a face's own header.
    if (version != VersionOne && version != Tag("true") && version != Tag("typ1") &&
        version != Tag("OTTO"))
        return false;

    // numTables is 16-bit, and the walk stops where the directory runs out of bytes.
    const std::uint32_t numTables = Bytes.U16(header + 4);
    // Reserves only as many entries as the remaining bytes can hold, so a large numTables cannot
    // allocate ahead of the data. The Has check above keeps the subtraction from wrapping.
    Directory.reserve(std::min<std::size_t>(numTables, (Bytes.Size - header - 12) / 16));
    for (std::uint32_t i = 0; i < numTables; ++i) {
        const std::size_t entry = header + 12 + std::size_t{16} * i;
        if (!Bytes.Has(entry, 16))
            break;
        TTTTable table;
        table.Tag = Bytes.U32(entry);
        table.Checksum = Bytes.U32(entry + 4);
        const std::size_t offset = Bytes.U32(entry + 8);
        // An offset below the base maps to TTNowhere: offset 100 with base 200 reads as lying
        // outside the bytes.
        table.Offset = offset >= offsetBase ? offset - offsetBase : TTNowhere;
        table.Length = Bytes.U32(entry + 12);
        Directory.push_back(table);
    }

    // Field positions in 'head': unitsPerEm at 18, the bounding box at 36..42, macStyle at 44 and
    // indexToLocFormat at 50.
    if (const TTTTable* head = Find("head")) {
        const std::size_t at = head->Offset;
        Head.UnitsPerEm = SaneUnitsPerEm(Bytes.U16(at + 18));
        Head.XMin = Bytes.S16(at + 36);
        Head.YMin = Bytes.S16(at + 38);
        Head.XMax = Bytes.S16(at + 40);
        Head.YMax = Bytes.S16(at + 42);
        Head.MacStyle = static_cast<int>(Bytes.U16(at + 44));
        Head.IndexToLocFormat = Bytes.S16(at + 50);
    }
    // numGlyphs sits at offset 4 of 'maxp' in both of its versions.
    if (const TTTTable* maxp = Find("maxp"))
        NumGlyphs = static_cast<int>(Bytes.U16(maxp->Offset + 4));
    const TTTTable* loca = Find("loca");
    const TTTTable* glyf = Find("glyf");
    // GlyphCount stays 0 unless both 'loca' and 'glyf' exist. Without them, GlyphRange and
    // BuildGlyphShape reject every glyph index.
    if (loca && glyf) {
        Loca = loca->Offset;
        Glyf = glyf->Offset;
        GlyphCount = NumGlyphs;
    }
    if (const TTTTable* post = Find("post"))
        Post = post->Offset;
    if (const TTTTable* cmap = Find("cmap"))
        ReadCMap(cmap->Offset);
    // Metrics are kept in 1/1000 em, with integer division truncating toward zero. An ascender of
    // 1854 at 2048 units gives 905, and a descender of -434 gives -211.
    const int unitsPerEm = Head.UnitsPerEm;
    // 'hhea' is used only when its version reads as 1.0; otherwise the metrics and
    // NumberOfHMetrics stay 0.
    if (const TTTTable* hhea = Find("hhea"); hhea && Bytes.U32(hhea->Offset) == VersionOne) {
        const std::size_t at = hhea->Offset;
        Ascender = Bytes.S16(at + 4) * 1000 / unitsPerEm;
        Descender = Bytes.S16(at + 6) * 1000 / unitsPerEm;
        LineGap = Bytes.S16(at + 8) * 1000 / unitsPerEm;
        // numberOfHMetrics sits at offset 34 of 'hhea'.
        NumberOfHMetrics = static_cast<int>(Bytes.U16(at + 34));
    }
    if (const TTTTable* hmtx = Find("hmtx"))
        Hmtx = hmtx->Offset;
    else
        NumberOfHMetrics = 0;
    if (const TTTTable* cff = Find("CFF ")) {
        // An embedded 'CFF ' table is only located here. An offset below the base is reported as
        // 0.
        CFFOffset = cff->Offset == TTNowhere ? 0 : cff->Offset;
        CFFLength = cff->Length;
    }
    return true;
}

// Appends one record and one located subtable per encoding record, in step, so an index into
// CMapRecords is the same index into CMapTables. Codes are read from the bytes on each lookup.
// Unknown formats are kept with no data and map every code to 0.
void TPDFTrueTypeParserImpl::ReadCMap(std::size_t at)
{
    // The record count is 16-bit; the walk stops where the records run out of bytes.
    const std::uint32_t count = Bytes.U16(at + 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t record = at + 4 + std::size_t{8} * i;
        if (!Bytes.Has(record, 8))
            break;
        TPDFTTEncodingRecord info;
        info.PlatformID = static_cast<int>(Bytes.U16(record));
        info.EncodingID = static_cast<int>(Bytes.U16(record + 2));
        info.Offset = Bytes.U32(record + 4);
        TTTSubtable table;
        // Subtable offsets are relative to the start of 'cmap'.
        table.Start = at + info.Offset;
        const std::size_t start = table.Start;
        // Format -1 marks a subtable whose first two bytes lie outside the font; lookups then fall
        // into the default case.
        info.Format = Bytes.Has(start, 2) ? static_cast<int>(Bytes.U16(start)) : -1;
        switch (info.Format) {
        case 0:
            table.Length = Bytes.U16(start + 2);
            info.Language = static_cast<int>(Bytes.U16(start + 4));
            // Format 0 always covers codes 0..255.
            table.Entries = 256;
            break;
        case 4: {
            table.Length = Bytes.U16(start + 2);
            info.Language = static_cast<int>(Bytes.U16(start + 4));
            // The header stores segCountX2. endCode starts at offset 14, and startCode follows a
            // 2-byte pad.
            const std::uint32_t segCount = Bytes.U16(start + 6) / 2;
            const std::size_t ends = start + 14;
            const std::size_t starts = ends + 2 + 2 * std::size_t{segCount};
            // Segments whose arrays lie past the end of the bytes are not walked.
            std::uint32_t usable = 0;
            // usable counts the segments whose startCode lies within the bytes.
            while (usable < segCount && Bytes.Has(starts + 2 * std::size_t{usable}, 2))
                ++usable;
            table.Count = segCount;
            table.Ascending = true;
            std::uint32_t previous = 0;
            for (std::uint32_t s = 0; s < usable; ++s) {
                const std::uint32_t end = Bytes.U16(ends + 2 * std::size_t{s});
                const std::uint32_t first = Bytes.U16(starts + 2 * std::size_t{s});
                // Binary search needs strictly ascending endCodes. One equal or smaller end turns
                // it off for the whole subtable.
                if (s > 0 && end <= previous)
                    table.Ascending = false;
                previous = end;
                // The 0xFFFF closing segment and reversed segments add nothing; a segment
                // 0x20..0x7E adds 95.
                if (end != 0xFFFF && first <= end)
                    table.Entries += end - first + 1;
            }
            // Truncated segment arrays force the linear walk, which stops at the first unreadable
            // startCode.
            if (usable < segCount)
                table.Ascending = false;
            break;
        }
        case 6:
            table.Length = Bytes.U16(start + 2);
            info.Language = static_cast<int>(Bytes.U16(start + 4));
            // entryCount at offset 8 is the number of consecutive codes format 6 maps.
            table.Entries = Bytes.U16(start + 8);
            break;
        case 12: {
            // Format 12 uses a 32-bit length and language and stores nGroups at 12. Groups of 12
            // bytes (startCharCode, endCharCode, startGlyphID) begin at 16.
            table.Length = Bytes.U32(start + 4);
            info.Language = static_cast<int>(Bytes.U32(start + 8));
            const std::size_t groups = start + 16;
            // Has(groups, 0) only checks that groups lies within the bytes, so present is the
            // number of whole 12-byte groups left.
            const std::size_t present = Bytes.Has(groups, 0) ? (Bytes.Size - groups) / 12 : 0;
            table.Count =
                static_cast<std::uint32_t>(std::min<std::size_t>(Bytes.U32(start + 12), present));
            table.Ascending = true;
            std::uint32_t previous = 0;
            for (std::uint32_t g = 0; g < table.Count; ++g) {
                const std::uint32_t first = Bytes.U32(groups + std::size_t{12} * g);
                const std::uint32_t end = Bytes.U32(groups + std::size_t{12} * g + 4);
                if (g > 0 && end <= previous)
                    table.Ascending = false;
                previous = end;
                // Summed in 64 bits because one group 0..0xFFFFFFFF alone counts 2^32 codes.
                if (first <= end)
                    table.Entries += std::uint64_t{end} - first + 1;
            }
            break;
        }
        default:
            break;
        }
        CMapRecords.push_back(info);
        CMapTables.push_back(table);
    }
}

// Returns the glyph of `code` in format-4 segment `segment`. SubtableGlyph or CMapGlyphByLowByte
// has already found that this segment holds the code. Array positions derive from Count, the
// declared segment count, even when fewer segments were readable.
int TPDFTrueTypeParserImpl::SegmentGlyph(const TTTSubtable& table, std::uint32_t segment,
                                         std::uint32_t code) const noexcept
{
    const std::size_t start = table.Start;
    const std::size_t segCount = table.Count;
    const std::size_t starts = start + 16 + 2 * segCount;
    const std::size_t deltas = starts + 2 * segCount;
    const std::size_t rangeOffsets = deltas + 2 * segCount;
    const std::size_t glyphArray = rangeOffsets + 2 * segCount;
    const std::uint32_t first = Bytes.U16(starts + 2 * std::size_t{segment});
    const std::uint32_t delta = Bytes.U16(deltas + 2 * std::size_t{segment});
    const std::uint32_t rangeOffset = Bytes.U16(rangeOffsets + 2 * std::size_t{segment});
    // A zero idRangeOffset maps directly: code 0x41 with idDelta 0xFFE3 gives (0x41 + 0xFFE3) &
    // 0xFFFF = 0x24.
    if (rangeOffset == 0)
        return static_cast<int>((code + delta) & 0xFFFF);
    // Index into the glyph index array, counted from the array's start; the array holds what
    // the subtable's length leaves, plus one value.
    const std::int64_t index = std::int64_t{rangeOffset / 2} + (std::int64_t{code} - first) -
                               (std::int64_t(segCount) - segment);
    const std::int64_t header = std::int64_t(glyphArray - start);
    const std::int64_t arrayCount =
        std::max<std::int64_t>(0, (std::int64_t(table.Length) - header) / 2) + 1;
    // Indexes before the array or past what the length allows give glyph 0 instead of reading
    // other data.
    if (index < 0 || index >= arrayCount)
        return 0;
    const std::uint32_t glyph = Bytes.U16(glyphArray + 2 * static_cast<std::size_t>(index));
    // A zero read from the array means no glyph and is not shifted by idDelta.
    return glyph == 0 ? 0 : static_cast<int>((glyph + delta) & 0xFFFF);
}

// Returns the glyph of `code` in one subtable, or 0 when the code is unmapped or the subtable
// index is out of range. The font bytes are read on every call.
int TPDFTrueTypeParserImpl::SubtableGlyph(int subtable, std::uint32_t code) const noexcept
{
    if (subtable < 0 || subtable >= static_cast<int>(CMapTables.size()))
        return 0;
    const TTTSubtable& table = CMapTables[static_cast<std::size_t>(subtable)];
    const std::size_t start = table.Start;
    switch (CMapRecords[static_cast<std::size_t>(subtable)].Format) {
    case 0:
        // Format 0 stores one glyph byte per code after its 6-byte header.
        return code < 256 ? static_cast<int>(Bytes.U8(start + 6 + code)) : 0;
    case 4: {
        // Format 4 codes are 16-bit.
        if (code > 0xFFFF)
            return 0;
        const std::size_t ends = start + 14;
        const std::size_t starts = ends + 2 + 2 * std::size_t{table.Count};
        std::uint32_t s = 0;
        // With ascending ends, the walk starts at the first segment whose end is at least the
        // code. Otherwise it starts at segment 0, and the first segment containing the code wins.
        if (table.Ascending) {
            // The first segment whose end reaches the code; no earlier one can hold it.
            std::uint32_t low = 0, high = table.Count;
            while (low < high) {
                const std::uint32_t mid = low + (high - low) / 2;
                if (Bytes.U16(ends + 2 * std::size_t{mid}) < code)
                    low = mid + 1;
                else
                    high = mid;
            }
            s = low;
        }
        // Segment count is 16-bit; reads past the bytes end the walk.
        for (; s < table.Count; ++s) {
            if (!Bytes.Has(starts + 2 * std::size_t{s}, 2))
                break;
            const std::uint32_t end = Bytes.U16(ends + 2 * std::size_t{s});
            const std::uint32_t first = Bytes.U16(starts + 2 * std::size_t{s});
            if (end == 0xFFFF)
                continue; // the closing segment maps nothing
            if (first <= code && code <= end)
                return SegmentGlyph(table, s, code);
        }
        return 0;
    }
    case 6: {
        // Format 6 stores firstCode at 6, entryCount at 8 and glyph IDs from 10. Codes outside
        // firstCode..firstCode+entryCount-1 give 0.
        const std::uint32_t first = Bytes.U16(start + 6);
        const std::uint32_t count = Bytes.U16(start + 8);
        if (code < first || code - first >= count)
            return 0;
        return static_cast<int>(Bytes.U16(start + 10 + 2 * std::size_t{code - first}));
    }
    case 12: {
        const std::size_t groups = start + 16;
        std::uint32_t g = 0;
        if (table.Ascending) {
            std::uint32_t low = 0, high = table.Count;
            while (low < high) {
                const std::uint32_t mid = low + (high - low) / 2;
                // Binary search on endCharCode, which sits at offset 4 of each group.
                if (Bytes.U32(groups + std::size_t{12} * mid + 4) < code)
                    low = mid + 1;
                else
                    high = mid;
            }
            g = low;
        }
        // Count is limited to the groups present in the bytes.
        for (; g < table.Count; ++g) {
            const std::size_t at = groups + std::size_t{12} * g;
            const std::uint32_t first = Bytes.U32(at);
            const std::uint32_t end = Bytes.U32(at + 4);
            if (first <= code && code <= end)
                return static_cast<int>((Bytes.U32(at + 8) + (code - first)) & 0xFFFF);
        }
        return 0;
    }
    default:
        return 0;
    }
}

// Builds PostNames (glyph index to name) and PostIndex (name to glyph); it runs once, through
// PostNameCount. Versions other than 1.0, 2.0 and 2.5 leave both empty, as does a 'post' shorter
// than its 32-byte header.
void TPDFTrueTypeParserImpl::ReadPostNames() const
{
    if (Post == TTNowhere || !Bytes.Has(Post, 32))
        return;
    const std::uint32_t version = Bytes.U32(Post);
    const std::size_t glyphs = static_cast<std::size_t>(NumGlyphs);
    if (version == 0x00010000) {
        // Version 1.0 names glyphs in Mac standard order, so PostName is empty for glyphs past
        // 257.
        PostNames.resize(std::min<std::size_t>(glyphs, 258));
        for (std::size_t i = 0; i < PostNames.size(); ++i)
            PostNames[i] = MacStandardGlyphName(static_cast<int>(i));
    } else if (version == 0x00020000) {
        // The glyph count stored in 'post' may differ from 'maxp'. Names are kept only up to the
        // smaller count, but the strings still begin after all `stored` index entries.
        const std::size_t stored = Bytes.U16(Post + 32);
        const std::size_t count = std::min(stored, glyphs);
        const std::size_t indexes = Post + 34;
        // The Pascal strings after the index array, numbered from 258; the walk ends at the
        // last string an index refers to or at the end of the bytes.
        std::uint32_t highest = 0;
        for (std::size_t i = 0; i < count; ++i)
            highest = std::max(highest, Bytes.U16(indexes + 2 * i));
        std::vector<std::string_view> strings;
        if (highest >= 258) {
            // Indexes from 258 name the strings in order, so a highest index of 260 needs three
            // strings.
            strings.reserve(highest - 257);
            std::size_t at = indexes + 2 * stored;
            while (strings.size() < highest - 257 && at < Bytes.Size) {
                const std::size_t length = Bytes.U8(at);
                // A string running past the end is cut to the bytes left. `at` still advances by
                // the declared length, which ends the walk.
                const std::size_t available = std::min(length, Bytes.Size - at - 1);
                strings.emplace_back(reinterpret_cast<const char*>(Bytes.Data + at + 1), available);
                at += 1 + length;
            }
        }
        PostNames.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t index = Bytes.U16(indexes + 2 * i);
            // An index whose string was never read leaves the name empty.
            if (index < 258)
                PostNames[i] = MacStandardGlyphName(static_cast<int>(index));
            else if (index - 258 < strings.size())
                PostNames[i] = strings[index - 258];
        }
    } else if (version == 0x00025000) {
        // Version 2.5 gives each glyph a signed byte offset into Mac standard order: glyph 5 with
        // offset -2 takes name 3. Results outside 1..257 stay empty.
        PostNames.resize(glyphs);
        for (std::size_t i = 0; i < glyphs; ++i) {
            const auto offset = static_cast<std::int8_t>(Bytes.U8(Post + 34 + i));
            const std::int64_t index = std::int64_t(i) + offset;
            if (index >= 1 && index <= 257)
                PostNames[i] = MacStandardGlyphName(static_cast<int>(index));
        }
    }
    // Keys are views into the font bytes or the Mac standard names, so they stay valid as long as
    // Storage does. Empty names are not indexed.
    PostIndex.reserve(PostNames.size());
    for (std::size_t i = 0; i < PostNames.size(); ++i)
        if (!PostNames[i].empty())
            PostIndex[PostNames[i]] = static_cast<int>(i); // the last glyph of a name wins
}

// ---------------------------------------------------------------------------------------------

TPDFTrueTypeParser::TPDFTrueTypeParser() = default;
TPDFTrueTypeParser::~TPDFTrueTypeParser() = default;

// Copies the caller's bytes, so the span need not outlive the parser.
bool TPDFTrueTypeParser::Load(std::span<const std::uint8_t> data, std::size_t offsetBase)
{
    return LoadOwned(std::vector<std::uint8_t>(data.begin(), data.end()), offsetBase);
}

// Replaces any loaded face first. On failure FImpl is null, and every accessor returns its empty
// default: 0, -1, 750 or an empty name.
bool TPDFTrueTypeParser::LoadOwned(std::vector<std::uint8_t>&& data, std::size_t offsetBase)
{
    FImpl = std::make_unique<TPDFTrueTypeParserImpl>();
    FImpl->Storage = std::move(data);
    if (!FImpl->Parse(0, offsetBase)) {
        FImpl.reset();
        return false;
    }
    return true;
}

// Loads face `faceIndex` of a 'ttcf' collection, or face 0 of a single font. Collection tables use
// offsets from the file start, so offsetBase is 0 and the chosen face's header offset is passed
// instead.
bool TPDFTrueTypeParser::LoadFace(std::vector<std::uint8_t>&& data, int faceIndex)
{
    FImpl.reset();
    if (faceIndex < 0)
        return false;
    TTTBytes bytes{data.data(), data.size()};
    std::size_t header = 0;
    if (bytes.U32(0) == Tag("ttcf")) {
        // numFonts sits at offset 8, and the per-face header offsets start at 12.
        if (static_cast<std::uint32_t>(faceIndex) >= bytes.U32(8))
            return false;
        header = bytes.U32(12 + 4 * static_cast<std::size_t>(faceIndex));
    } else if (faceIndex != 0) {
        return false;
    }
    auto impl = std::make_unique<TPDFTrueTypeParserImpl>();
    impl->Storage = std::move(data);
    // On failure the bytes moved into impl are freed with it, and the parser stays empty after the
    // reset above.
    if (!impl->Parse(header, 0))
        return false;
    FImpl = std::move(impl);
    return true;
}

std::size_t TPDFTrueTypeParser::CFFOffset() const noexcept
{
    return FImpl ? FImpl->CFFOffset : 0;
}

std::size_t TPDFTrueTypeParser::CFFLength() const noexcept
{
    return FImpl ? FImpl->CFFLength : 0;
}

int TPDFTrueTypeParser::GlyphCount() const noexcept
{
    return FImpl ? FImpl->GlyphCount : 0;
}

const TPDFTTHead& TPDFTrueTypeParser::Head() const noexcept
{
    // A shared empty head is returned for an unloaded parser.
    static const TPDFTTHead none{};
    return FImpl ? FImpl->Head : none;
}

int TPDFTrueTypeParser::FindCMap(int platformID, int encodingID) const noexcept
{
    if (!FImpl)
        return -1;
    // When platform/encoding pairs are duplicated, the last record wins.
    int found = -1;
    for (std::size_t i = 0; i < FImpl->CMapRecords.size(); ++i) {
        const TPDFTTEncodingRecord& record = FImpl->CMapRecords[i];
        if (record.PlatformID == platformID && record.EncodingID == encodingID)
            found = static_cast<int>(i);
    }
    return found;
}

int TPDFTrueTypeParser::CMapCount() const noexcept
{
    return FImpl ? static_cast<int>(FImpl->CMapRecords.size()) : 0;
}

const TPDFTTEncodingRecord& TPDFTrueTypeParser::CMapRecord(int subtable) const noexcept
{
    if (!FImpl || subtable < 0 || subtable >= static_cast<int>(FImpl->CMapRecords.size()))
        return NoRecord;
    return FImpl->CMapRecords[static_cast<std::size_t>(subtable)];
}

int TPDFTrueTypeParser::CMapGlyph(int subtable, std::uint32_t code) const noexcept
{
    return FImpl ? FImpl->SubtableGlyph(subtable, code) : 0;
}

int TPDFTrueTypeParser::CMapEntryCount(int subtable) const noexcept
{
    if (!FImpl || subtable < 0 || subtable >= static_cast<int>(FImpl->CMapTables.size()))
        return 0;
    const std::uint64_t entries = FImpl->CMapTables[static_cast<std::size_t>(subtable)].Entries;
    // Capped at INT_MAX, since a format-12 total can reach 2^32.
    return static_cast<int>(std::min<std::uint64_t>(entries, 0x7FFFFFFF));
}

// Returns the glyph of a code in the subtable whose low byte is `lowByte`, and sets `found` when
// any such code lies in a range. When several ranges hold such a code, the last range in table
// order decides. Within a range, its highest such code is used.
int TPDFTrueTypeParser::CMapGlyphByLowByte(int subtable, int lowByte, bool& found) const noexcept
{
    found = false;
    if (!FImpl || subtable < 0 || subtable >= static_cast<int>(FImpl->CMapTables.size()) ||
        lowByte < 0 || lowByte > 255)
        return 0;
    const TPDFTrueTypeParserImpl& impl = *FImpl;
    const TTTSubtable& table = impl.CMapTables[static_cast<std::size_t>(subtable)];
    const std::uint32_t low = static_cast<std::uint32_t>(lowByte);
    // The highest code of [first, end] whose low byte is `low`, if any.
    auto lastIn = [low](std::uint32_t first, std::uint32_t end, std::uint32_t& code) {
        if (first > end)
            return false;
        // Keeps end's high bits and puts `low` in the low byte, stepping back 256 when that passes
        // end. For 0xF020..0xF0FF and low 0x41 this gives 0xF041. For 0xF020..0xF030 it gives
        // 0xEF41, which is below first, so the range has no such code.
        std::uint64_t candidate = (std::uint64_t{end} & ~std::uint64_t{0xFF}) | low;
        if (candidate > end) {
            // There is no earlier 256-code block below 256.
            if (candidate < 256)
                return false;
            candidate -= 256;
        }
        if (candidate < first)
            return false;
        code = static_cast<std::uint32_t>(candidate);
        return true;
    };
    int glyph = 0;
    std::uint32_t code = 0;
    switch (impl.CMapRecords[static_cast<std::size_t>(subtable)].Format) {
    case 0:
        // Format 0 holds every code 0..255, so the byte itself is the code.
        found = true;
        return impl.SubtableGlyph(subtable, low);
    case 4: {
        const std::size_t ends = table.Start + 14;
        const std::size_t starts = ends + 2 + 2 * std::size_t{table.Count};
        // Segment count is 16-bit; reads past the bytes end the walk.
        for (std::uint32_t s = 0; s < table.Count; ++s) {
            if (!impl.Bytes.Has(starts + 2 * std::size_t{s}, 2))
                break;
            const std::uint32_t end = impl.Bytes.U16(ends + 2 * std::size_t{s});
            if (end == 0xFFFF)
                continue;
            if (lastIn(impl.Bytes.U16(starts + 2 * std::size_t{s}), end, code)) {
                found = true;
                // Later segments overwrite earlier finds, and a found code may still map to glyph
                // 0.
                glyph = impl.SegmentGlyph(table, s, code);
            }
        }
        return glyph;
    }
    case 6: {
        const std::uint32_t first = impl.Bytes.U16(table.Start + 6);
        const std::uint32_t count = impl.Bytes.U16(table.Start + 8);
        // count > 0 keeps first + count - 1 from wrapping below first.
        if (count > 0 && lastIn(first, first + count - 1, code)) {
            found = true;
            return impl.SubtableGlyph(subtable, code);
        }
        return 0;
    }
    case 12:
        // Count is limited to the groups present in the bytes.
        for (std::uint32_t g = 0; g < table.Count; ++g) {
            const std::size_t at = table.Start + 16 + std::size_t{12} * g;
            const std::uint32_t first = impl.Bytes.U32(at);
            if (lastIn(first, impl.Bytes.U32(at + 4), code)) {
                found = true;
                // Same arithmetic as the format-12 case of SubtableGlyph, applied to the chosen
                // code.
                glyph = static_cast<int>((impl.Bytes.U32(at + 8) + (code - first)) & 0xFFFF);
            }
        }
        return glyph;
    default:
        return 0;
    }
}

int TPDFTrueTypeParser::UnicodeGlyph(std::uint32_t unicode) const noexcept
{
    if (!FImpl)
        return 0;
    // Preference order of (platform, encoding) pairs. A subtable that maps the value to glyph 0
    // passes on to the next pair, so a result of 0 means no listed subtable maps it.
    static constexpr int Order[][2] = {{3, 10}, {0, 6}, {0, 4}, {3, 1},
                                       {0, 3},  {0, 2}, {0, 1}, {0, 0}};
    for (const auto& pair : Order) {
        const int subtable = FindCMap(pair[0], pair[1]);
        if (subtable < 0)
            continue;
        if (const int glyph = CMapGlyph(subtable, unicode); glyph != 0)
            return glyph;
    }
    return 0;
}

int TPDFTrueTypeParser::PostNameCount() const noexcept
{
    if (!FImpl)
        return 0;
    // call_once reads the names on first use only, including when several threads ask at once.
    std::call_once(FImpl->PostOnce, [this] { FImpl->ReadPostNames(); });
    return static_cast<int>(FImpl->PostNames.size());
}

int TPDFTrueTypeParser::GlyphIndexOfName(std::string_view name) const noexcept
{
    // Triggers the lazy read before PostIndex is consulted.
    if (PostNameCount() == 0)
        return -1;
    const auto it = FImpl->PostIndex.find(name);
    return it == FImpl->PostIndex.end() ? -1 : it->second;
}

std::string_view TPDFTrueTypeParser::PostName(int glyph) const noexcept
{
    if (glyph < 0 || glyph >= PostNameCount())
        return {};
    return FImpl->PostNames[static_cast<std::size_t>(glyph)];
}

int TPDFTrueTypeParser::AdvanceWidth(int glyph) const noexcept
{
    if (!FImpl || FImpl->NumberOfHMetrics == 0)
        return 750;
    // Glyphs at or past NumberOfHMetrics, and negative indexes, take the last advance, as 'hmtx'
    // repeats its final width for the remaining glyphs.
    const int index =
        glyph >= 0 && glyph < FImpl->NumberOfHMetrics ? glyph : FImpl->NumberOfHMetrics - 1;
    const auto advance =
        static_cast<int>(FImpl->Bytes.U16(FImpl->Hmtx + 4 * static_cast<std::size_t>(index)));
    // Scaled to 1/1000 em with truncation: an advance of 1229 at 2048 units gives 600.
    return advance * 1000 / FImpl->Head.UnitsPerEm;
}

int TPDFTrueTypeParser::Ascender() const noexcept
{
    return FImpl ? FImpl->Ascender : 0;
}

int TPDFTrueTypeParser::Descender() const noexcept
{
    return FImpl ? FImpl->Descender : 0;
}

} // namespace vintrel
