// JBIG2 segment reading and page composition (T.88 7), with symbol and pattern dictionaries
// and halftone regions (6.5 to 6.7). Only the first page is decoded.
#include "jbig2/JBIG2Decoder.h"

#include "jbig2/JBIG2Internal.h"

#include "vintrel/reader/PageSignals.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace vintrel {

using namespace jbig2;

namespace {

using TSymbol = std::shared_ptr<const TJBIG2Bitmap>;

// Symbol ID contexts grow as 2^ceil(log2(symbols)); a million symbols is far beyond any page.
constexpr std::uint64_t MaxSymbols = std::uint64_t{1} << 20;
// A header length with every bit set means the data length is not given.
constexpr std::uint32_t UnknownLength = 0xFFFFFFFF;
constexpr std::uint64_t MaxPatterns = std::uint64_t{1} << 16;
// A halftone grid holds one gray value per cell; one cell per 16 pixels of the largest region
// is finer than any screen.
std::uint64_t MaxGridCells()
{
    return PixelBudget() / 16;
}

// Big-endian reads over one span. Every read calls Need first, so running past the end fails
// instead of reading beyond the span.
class TByteReader
{
public:
    explicit TByteReader(std::span<const std::uint8_t> data) : FData(data) {}
    std::size_t Remaining() const { return FData.size() - FPos; }
    std::size_t Position() const { return FPos; }
    void Need(std::size_t n) const
    {
        if (Remaining() < n)
            Fail("segment data ended");
    }
    std::uint8_t U8()
    {
        Need(1);
        return FData[FPos++];
    }
    std::uint16_t U16()
    {
        Need(2);
        const auto v = static_cast<std::uint16_t>((FData[FPos] << 8) | FData[FPos + 1]);
        FPos += 2;
        return v;
    }
    std::uint32_t U32()
    {
        Need(4);
        const std::uint32_t v = (std::uint32_t{FData[FPos]} << 24) | (std::uint32_t{FData[FPos + 1]} << 16) |
                                (std::uint32_t{FData[FPos + 2]} << 8) | FData[FPos + 3];
        FPos += 4;
        return v;
    }
    std::int32_t S32() { return static_cast<std::int32_t>(U32()); }
    std::int8_t S8() { return static_cast<std::int8_t>(U8()); }
    void Skip(std::size_t n)
    {
        Need(n);
        FPos += n;
    }
    std::span<const std::uint8_t> Rest() const { return FData.subspan(FPos); }

private:
    std::span<const std::uint8_t> FData;
    std::size_t FPos = 0;
};

// One segment's header, its data, and what later segments look up through Referred. FSegments owns
// each segment through a unique_ptr, so references stay valid while the vector grows.
struct TSegment
{
    std::uint32_t Number = 0;
    int Type = 0;
    std::uint32_t Page = 0;
    std::vector<std::uint32_t> Refs;
    // The span points into the caller's input, which must outlive the document.
    std::span<const std::uint8_t> Data;
    bool UnknownLength = false; // the data ends with an end marker and a row count
    std::uint32_t DataLength = 0; // random access: the length announced in the header

    // What later segments may use.
    std::vector<TSymbol> Exported;                   // symbol dictionary
    std::shared_ptr<TGenericStats> GenericStats;     // retained dictionary statistics
    std::shared_ptr<TRefinementStats> RefinementStats;
    std::vector<TJBIG2Bitmap> Patterns;              // pattern dictionary
    std::unique_ptr<TJBIG2Bitmap> Region;            // intermediate region
    std::unique_ptr<THuffmanTable> Table;            // table segment
};

struct TRegionInfo
{
    int Width = 0;
    int Height = 0;
    std::int64_t X = 0;
    std::int64_t Y = 0;
    int Operator = 0;
};

// Reads the 17-byte region information: width, height, x, y and a flags byte. X and Y are read
// unsigned into 64 bits, so offsets up to 2^32 - 1 keep their value. Only the low 3 bits of the
// flags are the operator.
TRegionInfo ReadRegionInfo(TByteReader& r)
{
    TRegionInfo info;
    const std::uint32_t w = r.U32();
    const std::uint32_t h = r.U32();
    info.X = r.U32();
    info.Y = r.U32();
    info.Operator = r.U8() & 7;
    if (static_cast<std::uint64_t>(w) * h > PixelBudget() || w > PixelBudget() || h > PixelBudget())
        Fail("region too large");
    info.Width = static_cast<int>(w);
    info.Height = static_cast<int>(h);
    if (info.Operator > 4)
        Fail("bad combination operator");
    return info;
}

// Returns the smallest b with 2^b >= n. For example, 0 and 1 give 0, 5 gives 3, and 8 gives 3.
int CeilLog2(std::uint64_t n)
{
    int bits = 0;
    while ((std::uint64_t{1} << bits) < n)
        ++bits;
    return bits;
}

// Reads one or more streams in turn, globals first and then the page data, keeping every segment
// so a later stream can refer to dictionaries in an earlier one. Immediate regions are drawn into
// FPage.
class TJBIG2Document
{
public:
    void ReadStream(std::span<const std::uint8_t> data);
    TJBIG2Bitmap* Page() { return FPageSeen ? &FPage : nullptr; }

private:
    void ReadSegments(TByteReader& r, bool randomAccess);
    bool ParseHeader(TByteReader& r, TSegment& seg, bool withData);
    std::size_t UnknownLengthData(std::span<const std::uint8_t> rest) const;
    // Returns false when decoding of the page is over.
    bool DecodeSegment(TSegment& seg);
    TSegment& Referred(const TSegment& seg, std::uint32_t number);

    void PageInformation(TSegment& seg);
    void EndOfStripe(TSegment& seg);
    void GenericRegion(TSegment& seg, bool immediate);
    void RefinementRegion(TSegment& seg, bool immediate);
    void TextRegion(TSegment& seg, bool immediate);
    void SymbolDictionary(TSegment& seg);
    void PatternDictionary(TSegment& seg);
    void HalftoneRegion(TSegment& seg, bool immediate);
    void Place(TSegment& seg, const TRegionInfo& info, std::unique_ptr<TJBIG2Bitmap> bitmap,
               bool immediate);
    void NeedPage() const
    {
        if (!FPageSeen)
            Fail("region before the page information");
    }

    std::vector<std::unique_ptr<TSegment>> FSegments;
    TJBIG2Bitmap FPage;
    bool FPageSeen = false;
    // Set by an end-of-page segment after the page information; it stops reading in this stream
    // and in any later call.
    bool FPageDone = false;
    bool FUnknownHeight = false;
    // The page's default pixel from the page information flags, used to fill the page and every
    // row it grows by.
    bool FDefaultPixel = false;
};

// With the 8-byte file header, flags bit 0 set means sequential organisation and clear means
// random access, and bit 1 clear means a 4-byte page count follows. Without the header, as in an
// embedded stream, segments are read sequentially from the first byte.
void TJBIG2Document::ReadStream(std::span<const std::uint8_t> data)
{
    static constexpr std::uint8_t FileId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
    TByteReader r(data);
    bool randomAccess = false;
    if (data.size() >= 9 && std::memcmp(data.data(), FileId, 8) == 0) {
        r.Skip(8);
        const std::uint8_t flags = r.U8();
        randomAccess = !(flags & 1);
        if (!(flags & 2))
            r.Skip(4); // number of pages
    }
    ReadSegments(r, randomAccess);
}

void TJBIG2Document::ReadSegments(TByteReader& r, bool randomAccess)
{
    if (!randomAccess) {
        // Every pass consumes a segment header, so this ends with the data.
        while (r.Remaining() > 0 && !FPageDone) {
            auto seg = std::make_unique<TSegment>();
            if (!ParseHeader(r, *seg, true))
                return; // a cut-off header ends the stream
            TSegment& s = *seg;
            FSegments.push_back(std::move(seg));
            if (!DecodeSegment(s))
                return;
        }
        return;
    }
    // Random access: all headers first, then the data of each in the same order.
    std::vector<TSegment*> pending;
    std::vector<std::uint32_t> lengths;
    while (r.Remaining() > 0) {
        auto seg = std::make_unique<TSegment>();
        if (!ParseHeader(r, *seg, false))
            break;
        lengths.push_back(seg->DataLength);
        const bool end = seg->Type == 51;
        pending.push_back(seg.get());
        FSegments.push_back(std::move(seg));
        if (end)
            break;
    }
    for (std::size_t i = 0; i < pending.size(); ++i) {
        TSegment* seg = pending[i];
        seg->Data = r.Rest().first(std::min<std::size_t>(lengths[i], r.Remaining()));
        r.Skip(seg->Data.size());
        // Checking FPageDone first means an end of page stops the segments still pending.
        if (FPageDone || !DecodeSegment(*seg))
            return;
    }
}

// Reads a segment header and, with `withData`, its data; otherwise only the data length.
bool TJBIG2Document::ParseHeader(TByteReader& r, TSegment& seg, bool withData)
{
    // 11 bytes is the shortest header: number 4, flags 1, count 1, page 1, length 4.
    if (r.Remaining() < 11)
        return false;
    seg.Number = r.U32();
    const std::uint8_t flags = r.U8();
    seg.Type = flags & 0x3F;
    const bool longPage = flags & 0x40;
    const std::uint8_t countByte = r.U8();
    // The top 3 bits of the count byte give up to 4 references directly. The value 7 selects the
    // long form: a 29-bit count in 4 bytes, then count + 1 retention bits rounded up to bytes. A
    // count of 10 skips 2 bytes.
    std::uint32_t count = countByte >> 5;
    if (count == 7) {
        std::uint32_t v = static_cast<std::uint32_t>(countByte) << 24;
        v |= static_cast<std::uint32_t>(r.U8()) << 16;
        v |= static_cast<std::uint32_t>(r.U8()) << 8;
        v |= r.U8();
        count = v & 0x1FFFFFFF;
        // Retention flags: one bit per referred-to segment and one for this segment.
        if (count > r.Remaining())
            Fail("too many referred-to segments");
        r.Skip((count + 8) / 8);
    } else if (count > 4) {
        Fail("bad referred-to segment count");
    }
    // The size of each reference depends on this segment's own number: 1 byte up to 256, 2 bytes
    // up to 65536, and 4 bytes above that.
    const int refSize = seg.Number <= 256 ? 1 : seg.Number <= 65536 ? 2 : 4;
    // Each reference takes refSize bytes, so the count is bounded by the data left.
    if (static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(refSize) > r.Remaining())
        Fail("too many referred-to segments");
    seg.Refs.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        seg.Refs.push_back(refSize == 1 ? r.U8() : refSize == 2 ? r.U16() : r.U32());
    // Flags bit 6 makes the page association 4 bytes instead of 1.
    seg.Page = longPage ? r.U32() : r.U8();
    const std::uint32_t length = r.U32();
    if (!withData) {
        if (length == UnknownLength)
            Fail("unknown segment length in random-access organisation");
        seg.DataLength = length;
        return true;
    }
    if (length == UnknownLength) {
        // Only immediate generic regions (types 38 and 39) may omit their length. Their end is
        // found by scanning for the end marker.
        if (seg.Type != 38 && seg.Type != 39)
            Fail("unknown length for a segment that cannot have one");
        const std::size_t n = UnknownLengthData(r.Rest());
        seg.Data = r.Rest().first(n);
        seg.UnknownLength = true;
        r.Skip(n);
    } else {
        // A segment cut off by the end of the stream is decoded as far as its data goes.
        seg.Data = r.Rest().first(std::min<std::size_t>(length, r.Remaining()));
        r.Skip(seg.Data.size());
    }
    return true;
}

// An immediate generic region of unknown length ends with 00 00 (MMR) or FF AC (arithmetic
// coding) followed by a 4-byte row count; the data then covers all of that.
std::size_t TJBIG2Document::UnknownLengthData(std::span<const std::uint8_t> rest) const
{
    if (rest.size() < 18)
        Fail("short generic region");
    const std::uint8_t flags = rest[17];
    const bool mmr = flags & 1;
    const std::size_t header = 18 + (mmr ? 0 : ((flags >> 1) & 3) == 0 ? 8 : 2);
    for (std::size_t i = header; i + 1 < rest.size(); ++i) {
        if (mmr ? (rest[i] == 0 && rest[i + 1] == 0) : (rest[i] == 0xFF && rest[i + 1] == 0xAC)) {
            if (i + 6 > rest.size())
                break;
            return i + 6;
        }
    }
    Fail("end of generic region not found");
}

// The search runs from the newest segment, so the latest segment with a duplicate number is found.
// The segment itself is never returned.
TSegment& TJBIG2Document::Referred(const TSegment& seg, std::uint32_t number)
{
    // A segment may refer only to segments before it.
    for (auto it = FSegments.rbegin(); it != FSegments.rend(); ++it)
        if ((*it)->Number == number && it->get() != &seg)
            return **it;
    Fail("referred-to segment missing");
}

// Types 4, 20, 36 and 40 produce intermediate regions; their immediate variants are drawn on the
// page. Returning false ends reading of the current stream.
bool TJBIG2Document::DecodeSegment(TSegment& seg)
{
    // Segments of other pages are skipped; page 0 holds shared dictionaries.
    if (seg.Page > 1)
        return true;
    switch (seg.Type) {
    case 0:
        SymbolDictionary(seg);
        break;
    case 4:
    case 6:
    case 7:
        TextRegion(seg, seg.Type != 4);
        break;
    case 16:
        PatternDictionary(seg);
        break;
    case 20:
    case 22:
    case 23:
        HalftoneRegion(seg, seg.Type != 20);
        break;
    case 36:
    case 38:
    case 39:
        GenericRegion(seg, seg.Type != 36);
        break;
    case 40:
    case 42:
    case 43:
        RefinementRegion(seg, seg.Type != 40);
        break;
    case 48:
        PageInformation(seg);
        break;
    case 49:
        // An end of page that comes before any page information is ignored.
        if (FPageSeen) {
            FPageDone = true;
            return false;
        }
        break;
    case 50:
        EndOfStripe(seg);
        break;
    case 51:
        return false;
    case 53:
        // The parsed table stays on the segment for symbol dictionaries and text regions that
        // refer to it.
        seg.Table = std::make_unique<THuffmanTable>(ParseTableSegment(seg.Data));
        break;
    default:
        break; // profiles, extensions and unknown types carry nothing for the page
    }
    return true;
}

// Reads width, height, 8 bytes of resolution, a flags byte (bit 2 is the default pixel) and 2
// bytes of striping. A height with every bit set is unknown, and the page then starts with zero
// rows.
void TJBIG2Document::PageInformation(TSegment& seg)
{
    if (FPageSeen)
        Fail("second page information");
    TByteReader r(seg.Data);
    const std::uint32_t width = r.U32();
    const std::uint32_t height = r.U32();
    r.Skip(8); // resolution
    const std::uint8_t flags = r.U8();
    // The value is unused, but reading it requires all 19 bytes to be present.
    r.U16(); // striping
    FDefaultPixel = (flags >> 2) & 1;
    FUnknownHeight = height == 0xFFFFFFFF;
    if (width == 0 || width > PixelBudget())
        Fail("bad page width");
    // A page of unknown height grows with its stripes.
    const std::uint32_t rows = FUnknownHeight ? 0 : height;
    if (static_cast<std::uint64_t>(width) * rows > PixelBudget())
        Fail("page too large");
    FPage.Allocate(static_cast<int>(width), static_cast<int>(rows), FDefaultPixel);
    FPageSeen = true;
}

// The stripe's data is the last row it covers. On a page of unknown height the page grows to row +
// 1 rows, so row 99 gives 100 rows, capped at budget / width.
void TJBIG2Document::EndOfStripe(TSegment& seg)
{
    NeedPage();
    TByteReader r(seg.Data);
    const std::uint32_t row = r.U32();
    if (FUnknownHeight) {
        // Growth stops at the pixel budget; rows beyond it are dropped.
        const std::uint64_t cap = PixelBudget() / static_cast<std::uint64_t>(FPage.Width());
        FPage.GrowTo(static_cast<int>(std::min<std::uint64_t>(std::uint64_t{row} + 1, cap)), FDefaultPixel);
    }
}

// Intermediate regions are kept on their segment for a refinement to refer to; immediate ones are
// composed onto the page. On a page of unknown height, a region at Y 200 with 50 rows first grows
// the page to 250 rows.
void TJBIG2Document::Place(TSegment& seg, const TRegionInfo& info, std::unique_ptr<TJBIG2Bitmap> bitmap,
                           bool immediate)
{
    if (!immediate) {
        seg.Region = std::move(bitmap);
        return;
    }
    NeedPage();
    if (FUnknownHeight) {
        const std::uint64_t cap = PixelBudget() / static_cast<std::uint64_t>(FPage.Width());
        const std::int64_t bottom = info.Y + bitmap->Height();
        FPage.GrowTo(static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(bottom, 0)), cap)),
                     FDefaultPixel);
    }
    FPage.Compose(*bitmap, info.X, info.Y, info.Operator);
}

// Flags bit 0 selects MMR, bits 1 and 2 the template, and bit 3 TPGDON. Bit 4, the extended
// template, is refused. Arithmetic coding reads four AT pixels for template 0 and one for the
// others.
void TJBIG2Document::GenericRegion(TSegment& seg, bool immediate)
{
    TByteReader r(seg.Data);
    TRegionInfo info = ReadRegionInfo(r);
    const std::uint8_t flags = r.U8();
    TGenericParams params;
    params.MMR = flags & 1;
    params.Template = (flags >> 1) & 3;
    params.TPGDON = (flags >> 3) & 1;
    if (flags & 0x10)
        Fail("extended template not supported");
    if (!params.MMR) {
        const int count = params.Template == 0 ? 4 : 1;
        for (int i = 0; i < count; ++i) {
            params.AT[static_cast<std::size_t>(i)].X = r.S8();
            params.AT[static_cast<std::size_t>(i)].Y = r.S8();
        }
    }
    std::span<const std::uint8_t> data = r.Rest();
    // The last 4 bytes hold the row count actually coded and can only shrink the region. A height
    // of 1000 with a row count of 640 gives a 640-row bitmap.
    if (seg.UnknownLength && data.size() >= 6) {
        // The segment ends with the end marker and the row count, which may cut the region.
        const std::size_t n = data.size();
        {
            const std::uint32_t rows = (std::uint32_t{data[n - 4]} << 24) | (std::uint32_t{data[n - 3]} << 16) |
                                       (std::uint32_t{data[n - 2]} << 8) | data[n - 1];
            if (rows < static_cast<std::uint32_t>(info.Height))
                info.Height = static_cast<int>(rows);
        }
    }
    auto bitmap = std::make_unique<TJBIG2Bitmap>(info.Width, info.Height);
    if (params.MMR) {
        DecodeMMRRegion(data, *bitmap);
    } else {
        TGenericStats stats;
        // Each generic region segment starts from fresh statistics.
        stats.Reset(params.Template);
        TMQDecoder mq(data);
        DecodeGenericRegion(mq, stats, params, *bitmap);
    }
    Place(seg, info, std::move(bitmap), immediate);
}

// Flags bit 0 is the template and bit 1 is TPGRON. Only template 0 reads two AT pixels.
void TJBIG2Document::RefinementRegion(TSegment& seg, bool immediate)
{
    TByteReader r(seg.Data);
    const TRegionInfo info = ReadRegionInfo(r);
    const std::uint8_t flags = r.U8();
    TRefinementParams params;
    params.Template = flags & 1;
    params.TPGRON = (flags >> 1) & 1;
    if (params.Template == 0) {
        for (auto& at : params.AT) {
            at.X = r.S8();
            at.Y = r.S8();
        }
    }
    if (seg.Refs.size() > 1)
        return; // a refinement of several regions at once is not defined: nothing to draw
    TJBIG2Bitmap pageArea;
    if (seg.Refs.size() == 1) {
        // The reference must be an intermediate region that Place stored on its segment.
        TSegment& ref = Referred(seg, seg.Refs[0]);
        if (!ref.Region)
            Fail("refinement reference is not an intermediate region");
        params.Reference = ref.Region.get();
    } else {
        // No referred-to segment: the page area under the region is refined.
        NeedPage();
        // Copies the page pixels under the region. Coordinates are clamped to INT32_MAX so the
        // casts to int stay in range.
        pageArea.Allocate(info.Width, info.Height);
        for (int y = 0; y < info.Height; ++y)
            for (int x = 0; x < info.Width; ++x)
                if (FPage.Get(static_cast<int>(std::min<std::int64_t>(info.X + x, INT32_MAX)),
                              static_cast<int>(std::min<std::int64_t>(info.Y + y, INT32_MAX))))
                    pageArea.Set(x, y, 1);
        params.Reference = &pageArea;
    }
    auto bitmap = std::make_unique<TJBIG2Bitmap>(info.Width, info.Height);
    TRefinementStats stats;
    stats.Reset(params.Template);
    TMQDecoder mq(r.Rest());
    DecodeRefinementRegion(mq, stats, params, *bitmap);
    TRegionInfo placed = info;
    if (seg.Refs.empty())
        placed.Operator = 4; // the refined page area replaces what it was refined from
    Place(seg, placed, std::move(bitmap), immediate);
}

// The symbol ID code lengths of a Huffman text region (T.88 7.4.3.1.7).
THuffmanTable ReadSymbolIDTable(TBitStream& bits, std::size_t symbols)
{
    std::vector<int> runLengths(35);
    for (int& len : runLengths)
        len = static_cast<int>(bits.ReadBits(4));
    const THuffmanTable runCodes = TableFromLengths(runLengths);
    std::vector<int> lengths;
    lengths.reserve(symbols);
    // Each code adds at least one length, so this ends after `symbols` lengths.
    while (lengths.size() < symbols) {
        const std::int64_t code = runCodes.DecodeValue(bits);
        std::int64_t repeat = 1;
        int value = 0;
        if (code < 32) {
            value = static_cast<int>(code);
        } else if (code == 32) {
            if (lengths.empty())
                Fail("length repeat without a length");
            value = lengths.back();
            repeat = 3 + bits.ReadBits(2);
        } else if (code == 33) {
            repeat = 3 + bits.ReadBits(3);
        } else {
            repeat = 11 + bits.ReadBits(7);
        }
        // A run stops at `symbols`, so a long repeat cannot add lengths past the last symbol.
        for (std::int64_t i = 0; i < repeat && lengths.size() < symbols; ++i)
            lengths.push_back(value);
    }
    // The coded text region data starts at the next whole byte.
    bits.AlignToByte();
    return TableFromLengths(lengths);
}

void TJBIG2Document::TextRegion(TSegment& seg, bool immediate)
{
    TByteReader r(seg.Data);
    const TRegionInfo info = ReadRegionInfo(r);
    // Flags: bit 0 Huffman, bit 1 refinement, bits 2 to 3 log strip size, bits 4 to 5 reference
    // corner, bit 6 transposed, bits 7 to 8 operator, bit 9 default pixel, bits 10 to 14 DSOffset,
    // and bit 15 refinement template.
    const std::uint16_t flags = r.U16();
    TTextParams p;
    p.Huffman = flags & 1;
    p.Refine = (flags >> 1) & 1;
    p.LogStrips = (flags >> 2) & 3;
    p.RefCorner = (flags >> 4) & 3;
    p.Transposed = (flags >> 6) & 1;
    p.CombinationOperator = (flags >> 7) & 3;
    p.DefaultPixel = (flags >> 9) & 1;
    p.DSOffset = (flags >> 10) & 0x1F;
    // DSOffset is a 5-bit two's complement value: 0x1C becomes -4.
    if (p.DSOffset & 0x10)
        p.DSOffset -= 0x20;
    p.RefinementTemplate = (flags >> 15) & 1;
    p.Width = info.Width;
    p.Height = info.Height;
    std::uint16_t huffFlags = 0;
    // The Huffman table selections are present only with Huffman coding, and the refinement AT
    // pixels only when refinement uses template 0.
    if (p.Huffman)
        huffFlags = r.U16();
    if (p.Refine && p.RefinementTemplate == 0) {
        for (auto& at : p.RefinementAT) {
            at.X = r.S8();
            at.Y = r.S8();
        }
    }
    p.NumInstances = r.U32();

    // Symbols of the referred-to dictionaries, in order; tables for the custom selections.
    std::vector<TSymbol> symbols;
    std::vector<const THuffmanTable*> tables;
    // Symbol dictionaries are joined in reference order, and symbol IDs index that joined list.
    // Table segments are collected in order for the custom selections.
    for (std::uint32_t number : seg.Refs) {
        TSegment& ref = Referred(seg, number);
        if (ref.Type == 0) {
            if (symbols.size() + ref.Exported.size() > MaxSymbols)
                Fail("too many symbols");
            symbols.insert(symbols.end(), ref.Exported.begin(), ref.Exported.end());
        } else if (ref.Type == 53 && ref.Table) {
            tables.push_back(ref.Table.get());
        } else {
            Fail("text region refers to an unusable segment");
        }
    }
    std::vector<const TJBIG2Bitmap*> symbolPtrs;
    symbolPtrs.reserve(symbols.size());
    for (const TSymbol& s : symbols)
        symbolPtrs.push_back(s.get());
    p.Symbols = symbolPtrs;

    auto region = std::make_unique<TJBIG2Bitmap>();
    if (p.Huffman) {
        std::size_t nextTable = 0;
        auto custom = [&]() -> const THuffmanTable* {
            if (nextTable >= tables.size())
                Fail("missing custom Huffman table");
            return tables[nextTable++];
        };
        // A selection of 3 takes the next custom table; any other value indexes the standard list.
        // DS value 2 gives table 10, while FS value 2 fails because FS has only two standard
        // choices.
        auto select = [&](int value, std::initializer_list<int> standard) -> const THuffmanTable* {
            if (value == 3)
                return custom();
            if (value >= static_cast<int>(standard.size()))
                Fail("bad Huffman table selection");
            return &StandardTable(*(standard.begin() + value));
        };
        // The custom tables are consumed in the order these selections are made: FS, DS, DT, RDW,
        // RDH, RDX, RDY, then RSize.
        p.TableFS = select(huffFlags & 3, {6, 7});
        p.TableDS = select((huffFlags >> 2) & 3, {8, 9, 10});
        p.TableDT = select((huffFlags >> 4) & 3, {11, 12, 13});
        p.TableRDW = select((huffFlags >> 6) & 3, {14, 15});
        p.TableRDH = select((huffFlags >> 8) & 3, {14, 15});
        p.TableRDX = select((huffFlags >> 10) & 3, {14, 15});
        p.TableRDY = select((huffFlags >> 12) & 3, {14, 15});
        p.TableRSize = (huffFlags >> 14) & 1 ? custom() : &StandardTable(1);
        TBitStream bits(r.Rest());
        const THuffmanTable idTable = ReadSymbolIDTable(bits, symbols.size());
        // idTable is local to this branch and is used only while DecodeTextRegion runs.
        p.SymbolCodes = &idTable;
        TRefinementStats refinement;
        refinement.Reset(p.RefinementTemplate);
        TTextCoders coders;
        coders.Bits = &bits;
        coders.Refinement = &refinement;
        DecodeTextRegion(p, coders, *region);
    } else {
        // Arithmetic symbol IDs use ceil(log2(symbols)) bits; 300 symbols take 9 bits.
        p.SymbolCodeLength = CeilLog2(symbols.size());
        TTextStats stats;
        stats.Reset(p.SymbolCodeLength);
        TRefinementStats refinement;
        refinement.Reset(p.RefinementTemplate);
        TMQDecoder mq(r.Rest());
        TTextCoders coders;
        coders.MQ = &mq;
        coders.Stats = &stats;
        coders.Refinement = &refinement;
        DecodeTextRegion(p, coders, *region);
    }
    Place(seg, info, std::move(region), immediate);
}

void TJBIG2Document::SymbolDictionary(TSegment& seg)
{
    TByteReader r(seg.Data);
    // Flags: bit 0 Huffman, bit 1 refinement/aggregate, bits 2 to 7 Huffman table selections, bits
    // 8 and 9 context used and retained, bits 10 to 11 generic template, and bit 12 refinement
    // template.
    const std::uint16_t flags = r.U16();
    const bool huff = flags & 1;
    const bool refAgg = (flags >> 1) & 1;
    const int selDH = (flags >> 2) & 3;
    const int selDW = (flags >> 4) & 3;
    const int selBMSize = (flags >> 6) & 1;
    const int selAggInst = (flags >> 7) & 1;
    const bool contextUsed = (flags >> 8) & 1;
    const bool contextRetained = (flags >> 9) & 1;
    const int templ = (flags >> 10) & 3;
    const int refTemplate = (flags >> 12) & 1;
    TGenericParams generic;
    generic.Template = templ;
    if (!huff) {
        const int count = templ == 0 ? 4 : 1;
        for (int i = 0; i < count; ++i) {
            generic.AT[static_cast<std::size_t>(i)].X = r.S8();
            generic.AT[static_cast<std::size_t>(i)].Y = r.S8();
        }
    }
    std::array<TATPixel, 2> refAT{{{-1, -1}, {-1, -1}}};
    if (refAgg && refTemplate == 0) {
        for (auto& at : refAT) {
            at.X = r.S8();
            at.Y = r.S8();
        }
    }
    const std::uint32_t numExported = r.U32();
    const std::uint32_t numNew = r.U32();

    std::vector<TSymbol> symbols; // input symbols, then the new ones
    std::vector<const THuffmanTable*> tables;
    // The last symbol dictionary referred to; when contextUsed is set, its retained statistics are
    // the starting point here.
    TSegment* lastDictionary = nullptr;
    for (std::uint32_t number : seg.Refs) {
        TSegment& ref = Referred(seg, number);
        if (ref.Type == 0) {
            if (symbols.size() + ref.Exported.size() > MaxSymbols)
                Fail("too many symbols");
            symbols.insert(symbols.end(), ref.Exported.begin(), ref.Exported.end());
            lastDictionary = &ref;
        } else if (ref.Type == 53 && ref.Table) {
            tables.push_back(ref.Table.get());
        } else {
            Fail("symbol dictionary refers to an unusable segment");
        }
    }
    const std::size_t numInput = symbols.size();
    // Exports can only name symbols that exist: input symbols plus new ones.
    if (numInput + numNew > MaxSymbols || numExported > numInput + numNew)
        Fail("too many symbols");

    // Entropy decoders.
    std::size_t nextTable = 0;
    auto custom = [&]() -> const THuffmanTable* {
        if (nextTable >= tables.size())
            Fail("missing custom Huffman table");
        return tables[nextTable++];
    };
    const THuffmanTable* tableDH = nullptr;
    const THuffmanTable* tableDW = nullptr;
    const THuffmanTable* tableBMSize = nullptr;
    const THuffmanTable* tableAggInst = nullptr;
    if (huff) {
        if (selDH == 2 || selDW == 2)
            Fail("bad Huffman table selection");
        // DH maps 0 to table 4 and 1 to table 5, DW maps 0 to table 2 and 1 to table 3, and
        // selection 3 takes a custom table. Custom tables are consumed in the order DH, DW,
        // BMSize, AggInst.
        tableDH = selDH == 3 ? custom() : &StandardTable(selDH == 0 ? 4 : 5);
        tableDW = selDW == 3 ? custom() : &StandardTable(selDW == 0 ? 2 : 3);
        tableBMSize = selBMSize ? custom() : &StandardTable(1);
        tableAggInst = selAggInst ? custom() : &StandardTable(1);
    }
    std::shared_ptr<TGenericStats> genericStats;
    std::shared_ptr<TRefinementStats> refinementStats;
    // The retained statistics are copied, so decoding here leaves the earlier dictionary's
    // statistics as they were. Both pointers are stored together at the end of this method.
    if (contextUsed && lastDictionary && lastDictionary->GenericStats) {
        genericStats = std::make_shared<TGenericStats>(*lastDictionary->GenericStats);
        refinementStats = std::make_shared<TRefinementStats>(*lastDictionary->RefinementStats);
    } else {
        genericStats = std::make_shared<TGenericStats>();
        genericStats->Reset(templ);
        refinementStats = std::make_shared<TRefinementStats>();
        refinementStats->Reset(refTemplate);
    }
    // IDs span input and new symbols, because refinement and aggregation may name a symbol decoded
    // earlier in this dictionary.
    const int codeLength = CeilLog2(numInput + numNew);
    TTextStats textStats;
    textStats.Reset(codeLength);
    TIntStats iadh, iadw, iaex, iaai;
    TMQDecoder mq;
    TBitStream bits;
    if (huff)
        bits = TBitStream(r.Rest());
    else
        mq.Start(r.Rest());

    // One interface over both codings: the Huffman table is used when `huff` is set, and the
    // integer statistics otherwise.
    auto readInt = [&](const THuffmanTable* table, TIntStats& stats, std::int64_t& v) {
        return huff ? table->Decode(bits, v) : DecodeInt(mq, stats, v);
    };
    auto readValue = [&](const THuffmanTable* table, TIntStats& stats) {
        std::int64_t v = 0;
        if (!readInt(table, stats, v))
            Fail("unexpected out-of-band value");
        return v;
    };
    auto checkData = [&]() {
        if (!huff)
            mq.CheckExhausted();
    };

    std::vector<const TJBIG2Bitmap*> symbolPtrs;
    for (const TSymbol& s : symbols)
        symbolPtrs.push_back(s.get());
    std::uint64_t newPixels = 0;
    std::int64_t height = 0;
    std::uint64_t classes = 0;
    // Sound height classes hold at least one symbol each, so there are at most numNew.
    while (symbols.size() - numInput < numNew) {
        checkData();
        // Sound data adds at least one symbol per class, so more classes than numNew means the
        // data makes no progress.
        if (++classes > numNew)
            Fail("empty height classes");
        height += readValue(tableDH, iadh);
        if (height < 0 || height > static_cast<std::int64_t>(PixelBudget()))
            Fail("bad symbol height");
        std::int64_t width = 0;
        std::int64_t totalWidth = 0;
        std::vector<int> classWidths;
        for (;;) {
            checkData();
            std::int64_t dw = 0;
            if (!readInt(tableDW, iadw, dw))
                break; // end of the height class
            // The count includes widths waiting for the collective bitmap, so a class cannot
            // exceed numNew before its bitmap is split.
            if (symbols.size() - numInput + classWidths.size() >= numNew)
                Fail("more symbols than announced");
            width += dw;
            totalWidth += width;
            if (width < 0 || static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > PixelBudget())
                Fail("bad symbol width");
            newPixels += static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
            if (newPixels > PixelBudget())
                Fail("symbols too large");
            const int w = static_cast<int>(width);
            const int h = static_cast<int>(height);
            // With Huffman coding and no refinement, only widths are collected here. The pixels
            // come from the class's collective bitmap once the class ends.
            if (huff && !refAgg) {
                classWidths.push_back(w);
                continue;
            }
            auto symbol = std::make_shared<TJBIG2Bitmap>(w, h);
            if (!refAgg) {
                DecodeGenericRegion(mq, *genericStats, generic, *symbol);
            } else {
                // One instance refines a single existing symbol; more than one draws a text region
                // into the new symbol.
                const std::int64_t instances = readValue(tableAggInst, iaai);
                if (instances <= 0 || instances > UINT32_MAX)
                    Fail("bad aggregate instance count");
                if (instances > 1) {
                    TTextParams tp;
                    tp.Huffman = huff;
                    tp.Refine = true;
                    tp.Width = w;
                    tp.Height = h;
                    tp.NumInstances = static_cast<std::uint32_t>(instances);
                    tp.Symbols = symbolPtrs;
                    tp.SymbolCodeLength = codeLength;
                    tp.RefinementTemplate = refTemplate;
                    tp.RefinementAT = refAT;
                    if (huff) {
                        // Aggregate text regions under Huffman coding always use these fixed
                        // standard tables.
                        tp.TableFS = &StandardTable(6);
                        tp.TableDS = &StandardTable(8);
                        tp.TableDT = &StandardTable(11);
                        tp.TableRDW = tp.TableRDH = tp.TableRDX = tp.TableRDY = &StandardTable(15);
                        tp.TableRSize = &StandardTable(1);
                    }
                    TTextCoders coders;
                    coders.MQ = &mq;
                    coders.Stats = &textStats;
                    coders.Refinement = refinementStats.get();
                    coders.Bits = &bits;
                    TJBIG2Bitmap aggregate;
                    DecodeTextRegion(tp, coders, aggregate);
                    *symbol = std::move(aggregate);
                } else {
                    std::uint64_t id;
                    std::int64_t rdx;
                    std::int64_t rdy;
                    if (huff) {
                        id = bits.ReadBits(codeLength);
                        rdx = StandardTable(15).DecodeValue(bits);
                        rdy = StandardTable(15).DecodeValue(bits);
                    } else {
                        id = DecodeIAID(mq, textStats.IAID);
                        rdx = DecodeIntValue(mq, textStats.IARDX);
                        rdy = DecodeIntValue(mq, textStats.IARDY);
                    }
                    if (id >= symbolPtrs.size())
                        Fail("symbol ID out of range");
                    TRefinementParams rp;
                    rp.Template = refTemplate;
                    rp.Reference = symbolPtrs[id];
                    // The offsets are clamped to half the int range, so adding them to pixel
                    // coordinates stays within int.
                    rp.DX = static_cast<int>(std::clamp<std::int64_t>(rdx, INT32_MIN / 2, INT32_MAX / 2));
                    rp.DY = static_cast<int>(std::clamp<std::int64_t>(rdy, INT32_MIN / 2, INT32_MAX / 2));
                    rp.AT = refAT;
                    if (huff) {
                        // The refined data is a byte-aligned arithmetic-coded block of `size`
                        // bytes with its own decoder. The bit stream then skips past it.
                        const std::int64_t size = StandardTable(1).DecodeValue(bits);
                        bits.AlignToByte();
                        auto rest = bits.Remaining();
                        TMQDecoder local(rest.first(std::min<std::size_t>(rest.size(), static_cast<std::size_t>(size))));
                        DecodeRefinementRegion(local, *refinementStats, rp, *symbol);
                        bits.SkipBytes(static_cast<std::uint64_t>(size));
                    } else {
                        DecodeRefinementRegion(mq, *refinementStats, rp, *symbol);
                    }
                }
            }
            // New symbols are appended at once, so later symbols in this dictionary can name them
            // by ID.
            symbols.push_back(symbol);
            symbolPtrs.push_back(symbol.get());
        }
        if (huff && !refAgg) {
            // The height class's symbols side by side in one collective bitmap.
            const std::int64_t size = tableBMSize->DecodeValue(bits);
            bits.AlignToByte();
            if (size < 0 || static_cast<std::uint64_t>(totalWidth) > PixelBudget() ||
                static_cast<std::uint64_t>(totalWidth) * static_cast<std::uint64_t>(height) > PixelBudget())
                Fail("bad collective bitmap");
            TJBIG2Bitmap collective(static_cast<int>(totalWidth), static_cast<int>(height));
            auto rest = bits.Remaining();
            if (size == 0) {
                // Uncompressed rows, byte aligned.
                const std::size_t need = collective.Stride() * static_cast<std::size_t>(height);
                if (rest.size() < need)
                    Fail("collective bitmap data ended");
                if (need > 0)
                    std::memcpy(collective.Data().data(), rest.data(), need);
                bits.SkipBytes(need);
            } else {
                DecodeMMRRegion(rest.first(std::min<std::size_t>(rest.size(), static_cast<std::size_t>(size))),
                                collective);
                bits.SkipBytes(static_cast<std::uint64_t>(size));
            }
            // The collective bitmap is split left to right by class widths. Widths 5 and 7 take
            // columns 0 to 4 and 5 to 11.
            int x = 0;
            for (int w : classWidths) {
                auto symbol = std::make_shared<TJBIG2Bitmap>(collective.Columns(x, w));
                x += w;
                symbols.push_back(symbol);
                symbolPtrs.push_back(symbol.get());
            }
        }
    }

    // Export flags: alternating runs of not-exported and exported symbols.
    const std::size_t total = symbols.size();
    std::size_t index = 0;
    int exportFlag = 0;
    // Only the first run may be empty in sound data; more than 2 * total + 2 runs is damage.
    std::size_t runs = 0;
    while (index < total) {
        checkData();
        if (++runs > 2 * total + 2)
            Fail("bad export flags");
        const std::int64_t run = huff ? StandardTable(1).DecodeValue(bits) : DecodeIntValue(mq, iaex);
        if (run < 0 || static_cast<std::uint64_t>(run) > total - index)
            Fail("bad export run");
        if (exportFlag)
            seg.Exported.insert(seg.Exported.end(), symbols.begin() + static_cast<std::ptrdiff_t>(index),
                                symbols.begin() + static_cast<std::ptrdiff_t>(index + static_cast<std::size_t>(run)));
        index += static_cast<std::size_t>(run);
        exportFlag ^= 1;
    }
    if (contextRetained) {
        // Kept only when retention is asked for, so a later dictionary with contextUsed can
        // continue from these statistics.
        seg.GenericStats = genericStats;
        seg.RefinementStats = refinementStats;
    }
}

void TJBIG2Document::PatternDictionary(TSegment& seg)
{
    TByteReader r(seg.Data);
    // Flags bit 0 selects MMR and bits 1 to 2 the template, followed by pattern width, pattern
    // height and gray max. All grayMax + 1 patterns are decoded side by side as one bitmap, then
    // split into columns.
    const std::uint8_t flags = r.U8();
    const int pw = r.U8();
    const int ph = r.U8();
    const std::uint32_t grayMax = r.U32();
    if (pw == 0 || ph == 0)
        Fail("empty pattern");
    const std::uint64_t count = std::uint64_t{grayMax} + 1;
    // Each pattern is its own bitmap; 2^16 gray levels is far beyond any halftone screen.
    if (count > MaxPatterns)
        Fail("too many patterns");
    if (count * static_cast<std::uint64_t>(pw) * static_cast<std::uint64_t>(ph) > PixelBudget())
        Fail("pattern dictionary too large");
    TJBIG2Bitmap collective(static_cast<int>(count * static_cast<std::uint64_t>(pw)), ph);
    if (flags & 1) {
        DecodeMMRRegion(r.Rest(), collective);
    } else {
        TGenericParams params;
        params.Template = (flags >> 1) & 3;
        // The first AT pixel sits one pattern width back, so each pattern is predicted from the
        // one before it.
        params.AT = {{{-pw, 0}, {-3, -1}, {2, -2}, {-2, -2}}};
        TGenericStats stats;
        stats.Reset(params.Template);
        TMQDecoder mq(r.Rest());
        DecodeGenericRegion(mq, stats, params, collective);
    }
    seg.Patterns.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i)
        seg.Patterns.push_back(collective.Columns(static_cast<int>(i * static_cast<std::uint64_t>(pw)), pw));
}

void TJBIG2Document::HalftoneRegion(TSegment& seg, bool immediate)
{
    TByteReader r(seg.Data);
    const TRegionInfo info = ReadRegionInfo(r);
    // Flags: bit 0 MMR, bits 1 to 2 template, bit 3 skip, bits 4 to 6 operator, and bit 7 default
    // pixel. The grid origin is in 1/256 pixel, and the grid vector is two unsigned 16-bit values.
    const std::uint8_t flags = r.U8();
    const bool mmr = flags & 1;
    const int templ = (flags >> 1) & 3;
    const bool enableSkip = (flags >> 3) & 1;
    const int op = (flags >> 4) & 7;
    const bool defaultPixel = (flags >> 7) & 1;
    const std::uint32_t gridW = r.U32();
    const std::uint32_t gridH = r.U32();
    const std::int64_t gridX = r.S32();
    const std::int64_t gridY = r.S32();
    const std::int64_t vecX = r.U16();
    const std::int64_t vecY = r.U16();
    if (op > 4)
        Fail("bad combination operator");
    if (seg.Refs.size() != 1)
        Fail("halftone region needs one pattern dictionary");
    const TSegment& dict = Referred(seg, seg.Refs[0]);
    if (dict.Type != 16 || dict.Patterns.empty())
        Fail("halftone region refers to no pattern dictionary");
    const auto& patterns = dict.Patterns;
    if (static_cast<std::uint64_t>(gridW) * gridH > MaxGridCells())
        Fail("halftone grid too large");
    const int gw = static_cast<int>(gridW);
    const int gh = static_cast<int>(gridH);
    const int pw = patterns[0].Width();
    const int ph = patterns[0].Height();

    auto region = std::make_unique<TJBIG2Bitmap>(info.Width, info.Height, defaultPixel);
    // Cell positions are in 1/256 pixel, and the shift by 8 gives pixels. With gridX 512 and vecX
    // 256, cell n = 2, m = 0 lands at x = (512 + 512) >> 8 = 4.
    auto cellX = [&](int m, int n) { return (gridX + m * vecY + n * vecX) >> 8; };
    auto cellY = [&](int m, int n) { return (gridY + m * vecX - n * vecY) >> 8; };

    TJBIG2Bitmap skip;
    // Marks cells whose pattern would lie wholly outside the region. The generic decoder is given
    // this map, and those cells are not drawn.
    if (enableSkip) {
        skip.Allocate(gw, gh);
        for (int m = 0; m < gh; ++m)
            for (int n = 0; n < gw; ++n) {
                const std::int64_t x = cellX(m, n);
                const std::int64_t y = cellY(m, n);
                if (x + pw <= 0 || x >= info.Width || y + ph <= 0 || y >= info.Height)
                    skip.Set(n, m, 1);
            }
    }

    // Gray-coded bitplanes, most significant first.
    const int planes = CeilLog2(patterns.size());
    std::vector<std::uint32_t> values(static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh), 0);
    std::span<const std::uint8_t> data = r.Rest();
    TGenericParams params;
    params.Template = templ;
    // The first AT pixel is (3, -1) for templates 0 and 1 and (2, -1) for the others, with the
    // rest fixed.
    params.AT = {{{templ <= 1 ? 3 : 2, -1}, {-3, -1}, {2, -2}, {-2, -2}}};
    params.Skip = enableSkip ? &skip : nullptr;
    TGenericStats stats;
    stats.Reset(templ);
    TMQDecoder mq;
    if (!mmr)
        mq.Start(data);
    std::size_t offset = 0;
    TJBIG2Bitmap previous;
    for (int j = planes - 1; j >= 0; --j) {
        TJBIG2Bitmap plane(gw, gh);
        if (mmr) {
            // MMR planes follow one another; each call returns the bytes it used, and the offset
            // is clamped to the data size.
            offset += DecodeMMRRegion(data.subspan(std::min(offset, data.size())), plane);
        } else {
            DecodeGenericRegion(mq, stats, params, plane);
        }
        // The planes are Gray coded. Each plane after the first is XORed with the previous plane,
        // already converted to binary. Gray bits 1 and 1 give binary 1 and 0, which is value 2.
        if (j != planes - 1) {
            for (std::size_t i = 0; i < plane.Data().size(); ++i)
                plane.Data()[i] ^= previous.Data()[i];
        }
        for (int m = 0; m < gh; ++m)
            for (int n = 0; n < gw; ++n)
                if (plane.Get(n, m))
                    values[static_cast<std::size_t>(m) * static_cast<std::size_t>(gw) + static_cast<std::size_t>(n)] |= 1U << j;
        previous = std::move(plane);
    }
    // Each cell not marked in the skip map draws the pattern its value selects at its grid
    // position, using the region's operator.
    for (int m = 0; m < gh; ++m)
        for (int n = 0; n < gw; ++n) {
            if (enableSkip && skip.Get(n, m))
                continue;
            const std::uint32_t v = values[static_cast<std::size_t>(m) * static_cast<std::size_t>(gw) + static_cast<std::size_t>(n)];
            if (v >= patterns.size())
                Fail("pattern index out of range");
            region->Compose(patterns[v], cellX(m, n), cellY(m, n), op);
        }
    Place(seg, info, std::move(region), immediate);
}

} // namespace

bool DecodeJBIG2(std::span<const std::uint8_t> data, std::span<const std::uint8_t> globals,
                 TJBIG2Page& page)
{
    return DecodeJBIG2(data, globals, page, DefaultPixelBudget);
}

bool DecodeJBIG2(std::span<const std::uint8_t> data, std::span<const std::uint8_t> globals,
                 TJBIG2Page& page, std::uint64_t pixelBudget)
{
    // The budget applies to everything below and is restored on every return or exception.
    const TScopedPixelBudget budget(pixelBudget);
    page = TJBIG2Page{};
    if (data.empty())
        return false;
    try {
        TJBIG2Document document;
        // The globals go into the same document first, so page segments can refer to their
        // dictionaries.
        if (!globals.empty())
            document.ReadStream(globals);
        document.ReadStream(data);
        TJBIG2Bitmap* bitmap = document.Page();
        // Data without page information, or a page with no pixels, fails.
        if (!bitmap || bitmap->Empty())
            return false;
        page.Width = bitmap->Width();
        page.Height = bitmap->Height();
        page.Data = std::move(bitmap->Data()); // the document ends here: its page moves out
        // The filter hands on 0 for black.
        for (std::uint8_t& byte : page.Data)
            byte = static_cast<std::uint8_t>(~byte);
        return true;
    } catch (const TJBIG2Error&) {
    } catch (const std::exception& e) { // allocation failures
        NoteIfMemoryExhausted(e);
    }
    page = TJBIG2Page{};
    return false;
}

} // namespace vintrel
