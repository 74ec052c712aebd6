// JBIG2 entropy decoders: the MQ decoder (T.88 Annex E), the integer and symbol ID decoders
// (Annex A) and Huffman tables (Annex B), plus the bitmap operations they feed.
#include "jbig2/JBIG2Internal.h"

#include <algorithm>
#include <cstring>

namespace vintrel::jbig2 {

// ---------------------------------------------------------------------------------------------
// Bitmaps

namespace {
// Each thread carries its own budget, so decodes on different threads do not share limits.
// TScopedPixelBudget changes it only for one scope.
thread_local std::uint64_t CurrentPixelBudget = DefaultPixelBudget;
} // namespace

std::uint64_t PixelBudget()
{
    return CurrentPixelBudget;
}

// The budget can only be lowered: min caps any request at DefaultPixelBudget. FSaved lets nested
// scopes restore the earlier values in reverse order.
TScopedPixelBudget::TScopedPixelBudget(std::uint64_t budget) : FSaved(CurrentPixelBudget)
{
    CurrentPixelBudget = std::min(budget, DefaultPixelBudget);
}

TScopedPixelBudget::~TScopedPixelBudget()
{
    CurrentPixelBudget = FSaved;
}

// Each side and then the product are checked in 64 bits, so 70000 x 70000 = 4.9e9 is compared
// without overflow. A value of true fills with 0xFF, so the padding bits at the end of each row
// are set as well.
void TJBIG2Bitmap::Allocate(int width, int height, bool value)
{
    // Each side is bounded too: an empty bitmap may still cost a row buffer of its width.
    if (width < 0 || height < 0 || static_cast<std::uint64_t>(width) > PixelBudget() ||
        static_cast<std::uint64_t>(height) > PixelBudget() ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > PixelBudget())
        Fail("bitmap too large");
    FWidth = width;
    FHeight = height;
    // Rows are rounded up to whole bytes: width 13 gives a stride of 2, with 3 padding bits.
    FStride = (static_cast<std::size_t>(width) + 7) / 8;
    FData.assign(FStride * static_cast<std::size_t>(height), value ? 0xFF : 0x00);
}

void TJBIG2Bitmap::Fill(bool value)
{
    std::fill(FData.begin(), FData.end(), value ? 0xFF : 0x00);
}

// Only adds rows and never shrinks. The width and stride stay fixed, so existing rows keep their
// byte offsets, and new rows are filled with `value`.
void TJBIG2Bitmap::GrowTo(int height, bool value)
{
    if (height <= FHeight)
        return;
    if (static_cast<std::uint64_t>(FWidth) * static_cast<std::uint64_t>(height) > PixelBudget())
        Fail("page too large");
    FData.resize(FStride * static_cast<std::size_t>(height), value ? 0xFF : 0x00);
    FHeight = height;
}

// Copies columns [x, x + width) of every row into a new bitmap of the same height, one pixel at a
// time, writing only set pixels. Collective symbol and pattern bitmaps are split with it.
TJBIG2Bitmap TJBIG2Bitmap::Columns(int x, int width) const
{
    TJBIG2Bitmap out(width, FHeight);
    for (int y = 0; y < FHeight; ++y)
        for (int i = 0; i < width; ++i)
            if (Get(x + i, y))
                out.Set(i, y, 1);
    return out;
}

namespace {

// Operators 0 to 3 are OR, AND, XOR and XNOR. Any other value, which is 4 (replace) in practice,
// takes the source byte.
inline std::uint8_t Combine(std::uint8_t dst, std::uint8_t src, int op)
{
    switch (op) {
    case 0:
        return dst | src;
    case 1:
        return dst & src;
    case 2:
        return dst ^ src;
    case 3:
        return static_cast<std::uint8_t>(~(dst ^ src));
    default:
        return src;
    }
}

} // namespace

// x and y are 64-bit, so adding the source size to offsets near the 32-bit limits cannot overflow
// before clipping.
void TJBIG2Bitmap::Compose(const TJBIG2Bitmap& src, std::int64_t x, std::int64_t y, int op)
{
    // Clip the source rectangle to this bitmap.
    const std::int64_t x0 = std::max<std::int64_t>(x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(x + src.Width(), FWidth);
    const std::int64_t y1 = std::min<std::int64_t>(y + src.Height(), FHeight);
    if (x0 >= x1 || y0 >= y1)
        return;
    // sx0 is where the clipped run starts inside the source. For example, x = -5 gives x0 = 0 and
    // sx0 = 5.
    const int sx0 = static_cast<int>(x0 - x);
    const int dx0 = static_cast<int>(x0);
    const int count = static_cast<int>(x1 - x0);
    for (std::int64_t dy = y0; dy < y1; ++dy) {
        const std::uint8_t* s = src.Row(static_cast<int>(dy - y));
        std::uint8_t* d = Row(static_cast<int>(dy));
        // Walk destination bytes; gather 8 source bits aligned to each one.
        int done = 0;
        int dx = dx0;
        while (done < count) {
            // Each pass fills the rest of one destination byte. With dx = 10: bit = 2, take =
            // min(6, count - done). For sx = 3, the window holds source bytes 0 and 1 shifted left
            // by 3, its top byte moves right by 2 into bits 2 to 7, and the mask is 0x3F.
            const int bit = dx & 7;
            const int take = std::min(8 - bit, count - done);
            const int sx = sx0 + done;
            // Source bits [sx, sx + take) as the high bits of a 16-bit window.
            const std::size_t sbyte = static_cast<std::size_t>(sx >> 3);
            std::uint32_t window = static_cast<std::uint32_t>(s[sbyte]) << 8;
            // At the last byte of a source row the low half of the window stays zero. Those bits
            // lie outside `take` and are masked off.
            if (sbyte + 1 < src.Stride())
                window |= s[sbyte + 1];
            window = (window << (sx & 7)) & 0xFFFF;
            auto bits = static_cast<std::uint8_t>((window >> 8) >> bit);
            const auto mask = static_cast<std::uint8_t>((0xFF >> bit) & (0xFF << (8 - bit - take)));
            std::uint8_t& target = d[dx >> 3];
            // Destination bits outside the mask keep their value, so pixels next to the run are
            // never combined.
            target = static_cast<std::uint8_t>((target & ~mask) | (Combine(target, bits, op) & mask));
            done += take;
            dx += take;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// MQ decoder

const std::array<TMQDecoder::TQe, 47> TMQDecoder::QeTable = {{
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
}};

// Initialises the decoder as in Annex E. The first byte goes into the high part of C, BYTEIN reads
// the next one, then C shifts left by 7 with CT reduced to match, and A starts at 0x8000.
void TMQDecoder::Start(std::span<const std::uint8_t> data)
{
    FData = data;
    FPos = 0;
    FOverrun = 0;
    FC = static_cast<std::uint32_t>(ByteAt(0)) << 16;
    ByteIn();
    FC <<= 7;
    FCT -= 7;
    FA = 0x8000;
}

// This is BYTEIN. After 0xFF, a byte above 0x8F is a marker and is left unread: C gains 0xFF00
// (eight 1 bits) and FOverrun counts the read. Otherwise the byte after 0xFF is stuffed and adds
// only 7 bits, shifted by 9.
void TMQDecoder::ByteIn()
{
    if (ByteAt(FPos) == 0xFF) {
        const std::uint8_t next = ByteAt(FPos + 1);
        if (next > 0x8F) {
            // A marker or the end of the data: feed 1 bits.
            FC += 0xFF00;
            FCT = 8;
            ++FOverrun;
        } else {
            ++FPos;
            FC += static_cast<std::uint32_t>(next) << 9;
            FCT = 7;
        }
    } else {
        ++FPos;
        // A read that reaches or passes the end of the data counts toward FOverrun, so running out
        // can be detected later.
        if (FPos >= FData.size())
            ++FOverrun;
        FC += static_cast<std::uint32_t>(ByteAt(FPos)) << 8;
        FCT = 8;
    }
}

// Integer decoding of Annex A. `prev` is the context: up to 9 bits of history, and once past 256
// it keeps bit 8 set plus the last 8 decoded bits. The prefix picks a range: 0 gives 2 bits
// (0..3), 10 gives 4 bits + 4 (4..19), 110 gives 6 bits + 20 (20..83), and 11111 gives 32 bits +
// 4436.
bool DecodeInt(TMQDecoder& mq, TIntStats& stats, std::int64_t& value)
{
    unsigned prev = 1;
    auto bit = [&]() {
        const int d = mq.Decode(stats.Cx[prev]);
        prev = prev < 256 ? (prev << 1) | static_cast<unsigned>(d)
                          : (((prev << 1) | static_cast<unsigned>(d)) & 511) | 256;
        return d;
    };
    const int sign = bit();
    int bits;
    std::int64_t offset;
    if (!bit()) {
        bits = 2;
        offset = 0;
    } else if (!bit()) {
        bits = 4;
        offset = 4;
    } else if (!bit()) {
        bits = 6;
        offset = 20;
    } else if (!bit()) {
        bits = 8;
        offset = 84;
    } else if (!bit()) {
        bits = 12;
        offset = 340;
    } else {
        bits = 32;
        offset = 4436;
    }
    std::int64_t v = 0;
    for (int i = 0; i < bits; ++i)
        v = (v << 1) | bit();
    v += offset;
    // Sign 1 with magnitude 0 is the out-of-band value. It returns false and leaves `value`
    // untouched.
    if (sign && v == 0)
        return false;
    value = sign ? -v : v;
    return true;
}

std::int64_t DecodeIntValue(TMQDecoder& mq, TIntStats& stats)
{
    std::int64_t v = 0;
    if (!DecodeInt(mq, stats, v))
        Fail("unexpected out-of-band value");
    return v;
}

// Reads CodeLength bits with the context prefixed by a leading 1, then removes that 1. For
// example, CodeLength 3 and bits 101 give prev = 0b1101 = 13, and 13 - 8 = 5.
std::uint32_t DecodeIAID(TMQDecoder& mq, TIAIDStats& stats)
{
    std::uint32_t prev = 1;
    for (int i = 0; i < stats.CodeLength; ++i)
        prev = (prev << 1) | static_cast<std::uint32_t>(mq.Decode(stats.Cx[prev]));
    return prev - (std::uint32_t{1} << stats.CodeLength);
}

// ---------------------------------------------------------------------------------------------
// Huffman tables

THuffmanTable::THuffmanTable(std::vector<THuffmanLine> lines)
{
    // Canonical code assignment of T.88 B.3: codes grow with the prefix length, in line order.
    std::array<std::uint32_t, 33> lengthCount{};
    // Lines are counted per prefix length. Lines of length 0 get no code and are never matched.
    for (const THuffmanLine& line : lines) {
        if (line.PrefixLength < 0 || line.PrefixLength > 32 || line.RangeLength < 0 ||
            line.RangeLength > 32)
            Fail("bad Huffman line");
        if (line.PrefixLength > 0)
            ++lengthCount[static_cast<std::size_t>(line.PrefixLength)];
    }
    std::uint64_t code = 0;
    std::uint32_t start = 0;
    for (std::size_t len = 1; len <= 32; ++len) {
        // For prefix lengths {1, 2, 3, 3} the first codes are 0, 2 and 6, so the codes are 0, 10,
        // 110 and 111.
        code = (code + lengthCount[len - 1]) << 1; // FIRSTCODE of B.3; lengthCount[0] is 0
        // A length whose first code plus count exceeds 2^len would need codes that do not fit, for
        // example three 1-bit lines.
        if (code + lengthCount[len] > (std::uint64_t{1} << len))
            Fail("over-full Huffman table");
        FFirstCode[len] = static_cast<std::uint32_t>(code);
        FCount[len] = lengthCount[len];
        // FStart indexes FLines, which are sorted by length and then by the original line order.
        // The k-th code of length len therefore names FLines[FStart[len] + k].
        FStart[len] = start;
        start += lengthCount[len];
    }
    FLines.reserve(start);
    for (std::size_t len = 1; len <= 32; ++len)
        for (const THuffmanLine& line : lines)
            if (static_cast<std::size_t>(line.PrefixLength) == len)
                FLines.push_back(line);
}

// Reads one bit at a time and matches as soon as the code lies in [FFirstCode, FFirstCode +
// FCount) for the current length. For table 1, bits 10 match {2, 8, 16}, which reads 8 more bits
// and gives 16 plus their value.
bool THuffmanTable::Decode(TBitStream& bits, std::int64_t& value) const
{
    if (FLines.empty())
        Fail("missing Huffman table");
    std::uint32_t code = 0;
    for (std::size_t len = 1; len <= 32; ++len) {
        code = (code << 1) | bits.ReadBit();
        if (FCount[len] && code >= FFirstCode[len] && code - FFirstCode[len] < FCount[len]) {
            const THuffmanLine& line = FLines[FStart[len] + (code - FFirstCode[len])];
            if (line.Kind == THuffmanLine::OutOfBand)
                return false;
            const std::int64_t offset = bits.ReadBits(line.RangeLength);
            // Lower lines count down from RangeLow. Table 3's {8, 32, -257, Lo} with offset 3
            // gives -260.
            value = line.Kind == THuffmanLine::Lower ? line.RangeLow - offset : line.RangeLow + offset;
            return true;
        }
    }
    // No code of up to 32 bits matched a line.
    Fail("invalid Huffman code");
}

std::int64_t THuffmanTable::DecodeValue(TBitStream& bits) const
{
    std::int64_t v = 0;
    if (!Decode(bits, v))
        Fail("unexpected out-of-band value");
    return v;
}

namespace {

using L = THuffmanLine;
constexpr auto Lo = THuffmanLine::Lower;
constexpr auto Up = THuffmanLine::Upper;
constexpr auto Oob = THuffmanLine::OutOfBand;

// The standard tables 1 to 15 as {prefix length, range length, range low}, with an optional kind.
// Any other number gives an empty table, whose Decode fails.
std::vector<THuffmanLine> StandardLines(int n)
{
    switch (n) {
    case 1:
        return {{1, 4, 0}, {2, 8, 16}, {3, 16, 272}, {3, 32, 65808, Up}};
    case 2:
        return {{1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 3, 3}, {5, 6, 11}, {6, 32, 75, Up}, {6, 0, 0, Oob}};
    case 3:
        return {{8, 8, -256},    {1, 0, 0},  {2, 0, 1},        {3, 0, 2},    {4, 3, 3},
                {5, 6, 11},      {8, 32, -257, Lo}, {7, 32, 75, Up}, {6, 0, 0, Oob}};
    case 4:
        return {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}, {5, 32, 76, Up}};
    case 5:
        return {{7, 8, -255}, {1, 0, 1},  {2, 0, 2},         {3, 0, 3},
                {4, 3, 4},    {5, 6, 12}, {7, 32, -256, Lo}, {6, 32, 76, Up}};
    case 6:
        return {{5, 10, -2048}, {4, 9, -1024}, {4, 8, -512},  {4, 7, -256},      {5, 6, -128},
                {5, 5, -64},    {4, 5, -32},   {2, 7, 0},     {3, 7, 128},       {3, 8, 256},
                {4, 9, 512},    {4, 10, 1024}, {6, 32, -2049, Lo}, {6, 32, 2048, Up}};
    case 7:
        return {{4, 9, -1024}, {3, 8, -512},  {4, 7, -256},  {5, 6, -128},      {5, 5, -64},
                {4, 5, -32},   {4, 5, 0},     {5, 5, 32},    {5, 6, 64},        {4, 7, 128},
                {3, 8, 256},   {3, 9, 512},   {3, 10, 1024}, {5, 32, -1025, Lo}, {5, 32, 2048, Up}};
    case 8:
        return {{8, 3, -15}, {9, 1, -7},  {8, 1, -5},   {9, 0, -3},   {7, 0, -2},
                {4, 0, -1},  {2, 1, 0},   {5, 0, 2},    {6, 0, 3},    {3, 4, 4},
                {6, 1, 20},  {4, 4, 22},  {4, 5, 38},   {5, 6, 70},   {5, 7, 134},
                {6, 7, 262}, {7, 8, 390}, {6, 10, 646}, {9, 32, -16, Lo}, {9, 32, 1670, Up},
                {2, 0, 0, Oob}};
    case 9:
        return {{8, 4, -31},  {9, 2, -15},  {8, 2, -11},   {9, 1, -7},   {7, 1, -5},
                {4, 1, -3},   {3, 1, -1},   {3, 1, 1},     {5, 1, 3},    {6, 1, 5},
                {3, 5, 7},    {6, 2, 39},   {4, 5, 43},    {4, 6, 75},   {5, 7, 139},
                {5, 8, 267},  {6, 8, 523},  {7, 9, 779},   {6, 11, 1291}, {9, 32, -32, Lo},
                {9, 32, 3339, Up}, {2, 0, 0, Oob}};
    case 10:
        return {{7, 4, -21},  {8, 0, -5},   {7, 0, -4},    {5, 0, -3},   {2, 2, -2},
                {5, 0, 2},    {6, 0, 3},    {7, 0, 4},     {8, 0, 5},    {2, 6, 6},
                {5, 5, 70},   {6, 5, 102},  {6, 6, 134},   {6, 7, 198},  {6, 8, 326},
                {6, 9, 582},  {6, 10, 1094}, {7, 11, 2118}, {8, 32, -22, Lo}, {8, 32, 4166, Up},
                {2, 0, 0, Oob}};
    case 11:
        return {{1, 0, 1},  {2, 1, 2},  {4, 0, 4},  {4, 1, 5},  {5, 1, 7},  {5, 2, 9},  {6, 2, 13},
                {7, 2, 17}, {7, 3, 21}, {7, 4, 29}, {7, 5, 45}, {7, 6, 77}, {7, 32, 141, Up}};
    case 12:
        return {{1, 0, 1},  {2, 0, 2},  {3, 1, 3},  {5, 0, 5},  {5, 1, 6},  {6, 1, 8},  {7, 0, 10},
                {7, 1, 11}, {7, 2, 13}, {7, 3, 17}, {7, 4, 25}, {8, 5, 41}, {8, 32, 73, Up}};
    case 13:
        return {{1, 0, 1},  {3, 0, 2},  {4, 0, 3},  {5, 0, 4},  {4, 1, 5},  {3, 3, 7},  {6, 1, 15},
                {6, 2, 17}, {6, 3, 21}, {6, 4, 29}, {6, 5, 45}, {7, 6, 77}, {7, 32, 141, Up}};
    case 14:
        return {{3, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {3, 0, 2}};
    case 15:
        return {{7, 4, -24}, {6, 2, -8}, {5, 1, -4}, {4, 0, -2}, {3, 0, -1},       {1, 0, 0},
                {3, 0, 1},   {4, 0, 2},  {5, 1, 3},  {6, 2, 5},  {7, 4, 9},  {7, 32, -25, Lo},
                {7, 32, 25, Up}};
    default:
        return {};
    }
}

} // namespace

const THuffmanTable& StandardTable(int n)
{
    // The tables are built once, on the first call; initialisation of a static local runs only
    // once, even across threads. An invalid n is rejected only after that.
    static const std::array<THuffmanTable, 15> tables = [] {
        std::array<THuffmanTable, 15> t;
        for (int i = 0; i < 15; ++i)
            t[static_cast<std::size_t>(i)] = THuffmanTable(StandardLines(i + 1));
        return t;
    }();
    if (n < 1 || n > 15)
        Fail("no such standard table");
    return tables[static_cast<std::size_t>(n - 1)];
}

// Byte 0 holds the flags: bit 0 is OOB, bits 1 to 3 are prefix bits minus 1, and bits 4 to 6 are
// range bits minus 1. For flags 0x3A that gives 6 prefix bits and 4 range bits. Bytes 1 to 8 are
// the big-endian signed low and high bounds.
THuffmanTable ParseTableSegment(std::span<const std::uint8_t> data)
{
    if (data.size() < 9)
        Fail("short table segment");
    const std::uint8_t flags = data[0];
    const bool oob = flags & 1;
    const int prefixBits = ((flags >> 1) & 7) + 1;
    const int rangeBits = ((flags >> 4) & 7) + 1;
    auto int32At = [&](std::size_t i) {
        return static_cast<std::int32_t>((std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
                                         (std::uint32_t{data[i + 2]} << 8) | data[i + 3]);
    };
    const std::int64_t low = int32At(1);
    const std::int64_t high = int32At(5);
    if (low >= high)
        Fail("empty table range");
    TBitStream bits(data.subspan(9));
    std::vector<THuffmanLine> lines;
    std::int64_t current = low;
    // Each line covers at least one value and needs prefixBits + rangeBits bits of data.
    const std::uint64_t maxLines = (data.size() - 9) * 8 / static_cast<std::uint64_t>(prefixBits + rangeBits);
    while (current < high) {
        if (lines.size() >= maxLines)
            Fail("table segment ended");
        const int prefix = static_cast<int>(bits.ReadBits(prefixBits));
        const int range = static_cast<int>(bits.ReadBits(rangeBits));
        lines.push_back({prefix, range, current});
        // Each line covers 2^range values starting at `current`. The shift is capped at 32 so the
        // 64-bit sum cannot overflow.
        current += std::int64_t{1} << std::min(range, 32);
    }
    // After the ranges come the lower line, counting down from low - 1, and the upper line,
    // counting up from high, then the out-of-band line if the flag asks for it.
    lines.push_back({static_cast<int>(bits.ReadBits(prefixBits)), 32, low - 1, Lo});
    lines.push_back({static_cast<int>(bits.ReadBits(prefixBits)), 32, high, Up});
    if (oob)
        lines.push_back({static_cast<int>(bits.ReadBits(prefixBits)), 0, 0, Oob});
    return THuffmanTable(std::move(lines));
}

// Line i gets code length lengths[i] and no range bits, so decoding a code yields i directly. Zero
// lengths give no code.
THuffmanTable TableFromLengths(const std::vector<int>& lengths)
{
    std::vector<THuffmanLine> lines;
    lines.reserve(lengths.size());
    for (std::size_t i = 0; i < lengths.size(); ++i)
        lines.push_back({lengths[i], 0, static_cast<std::int64_t>(i)});
    return THuffmanTable(std::move(lines));
}

} // namespace vintrel::jbig2
