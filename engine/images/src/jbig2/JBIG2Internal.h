// JBIG2 decoding internals (ITU-T T.88): bitmaps, the MQ and Huffman decoders and the region
// decoding procedures, shared by the segment reader and the tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vintrel::jbig2 {

// Raised for data that cannot be decoded; DecodeJBIG2 turns it into a false result.
struct TJBIG2Error
{
    const char* What;
};

[[noreturn]] inline void Fail(const char* what)
{
    throw TJBIG2Error{what};
}

// Largest page or region accepted, in pixels.
constexpr std::uint64_t DefaultPixelBudget = std::uint64_t{1} << 28;

// The budget of the decode running on this thread (a caller may ask for a lower one).
std::uint64_t PixelBudget();
class TScopedPixelBudget
{
public:
    explicit TScopedPixelBudget(std::uint64_t budget);
    ~TScopedPixelBudget();
    TScopedPixelBudget(const TScopedPixelBudget&) = delete;
    TScopedPixelBudget& operator=(const TScopedPixelBudget&) = delete;

private:
    std::uint64_t FSaved;
};

// A bilevel bitmap, rows of packed bits (first pixel in the high bit), 1 for black.
class TJBIG2Bitmap
{
public:
    TJBIG2Bitmap() = default;
    TJBIG2Bitmap(int width, int height, bool value = false) { Allocate(width, height, value); }

    void Allocate(int width, int height, bool value = false);
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    std::size_t Stride() const { return FStride; }
    bool Empty() const { return FWidth <= 0 || FHeight <= 0; }
    std::uint8_t* Row(int y) { return FData.data() + static_cast<std::size_t>(y) * FStride; }
    const std::uint8_t* Row(int y) const
    {
        return FData.data() + static_cast<std::size_t>(y) * FStride;
    }
    std::vector<std::uint8_t>& Data() { return FData; }
    const std::vector<std::uint8_t>& Data() const { return FData; }

    // Pixels outside the bitmap read as 0.
    int Get(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
            return 0;
        return (Row(y)[x >> 3] >> (7 - (x & 7))) & 1;
    }
    void Set(int x, int y, int value)
    {
        std::uint8_t& byte = Row(y)[x >> 3];
        const auto mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
        byte = value ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
    }
    void Fill(bool value);
    // Combines `src` onto this bitmap with its top-left corner at (x, y), clipped:
    // 0 OR, 1 AND, 2 XOR, 3 XNOR, 4 REPLACE.
    void Compose(const TJBIG2Bitmap& src, std::int64_t x, std::int64_t y, int op);
    // Columns [x, x + width) as a new bitmap.
    TJBIG2Bitmap Columns(int x, int width) const;
    // Adds rows at the bottom (filled with `value`) up to `height`.
    void GrowTo(int height, bool value);

private:
    int FWidth = 0;
    int FHeight = 0;
    std::size_t FStride = 0;
    std::vector<std::uint8_t> FData;
};

// The MQ arithmetic decoder of T.88 Annex E.
class TMQDecoder
{
public:
    TMQDecoder() = default;
    explicit TMQDecoder(std::span<const std::uint8_t> data) { Start(data); }
    void Start(std::span<const std::uint8_t> data);

    // One decision with the context statistics byte `cx` (index << 1 | MPS).
    int Decode(std::uint8_t& cx)
    {
        const TQe& qe = QeTable[cx >> 1];
        int d;
        FA -= qe.Qe;
        if ((FC >> 16) < qe.Qe) {
            // LPS exchange path
            if (FA < qe.Qe) {
                FA = qe.Qe;
                d = cx & 1;
                cx = static_cast<std::uint8_t>((qe.NMPS << 1) | (cx & 1));
            } else {
                FA = qe.Qe;
                d = 1 - (cx & 1);
                cx = static_cast<std::uint8_t>((qe.NLPS << 1) | ((cx & 1) ^ qe.Switch));
            }
            Renormalise();
            return d;
        }
        FC -= qe.Qe << 16;
        if (FA & 0x8000)
            return cx & 1;
        if (FA < qe.Qe) {
            d = 1 - (cx & 1);
            cx = static_cast<std::uint8_t>((qe.NLPS << 1) | ((cx & 1) ^ qe.Switch));
        } else {
            d = cx & 1;
            cx = static_cast<std::uint8_t>((qe.NMPS << 1) | (cx & 1));
        }
        Renormalise();
        return d;
    }

    // True once the decoder has gone well past the end of its data: what follows is noise.
    bool Exhausted() const { return FOverrun > MaxOverrun; }
    void CheckExhausted() const
    {
        if (Exhausted())
            Fail("arithmetic data ended");
    }
    // Bytes taken from the data so far (where the next segment part begins).
    std::size_t Position() const { return FPos; }

private:
    struct TQe
    {
        std::uint32_t Qe;
        std::uint8_t NMPS;
        std::uint8_t NLPS;
        std::uint8_t Switch;
    };
    static const std::array<TQe, 47> QeTable;
    // Encoders may drop a tail that the decoder's fill of 1 bits reproduces, but counted
    // loops (symbols, instances, export runs) that go on for 256 fills past the end are
    // decoding noise.
    static constexpr int MaxOverrun = 256;

    void Renormalise()
    {
        do {
            if (FCT == 0)
                ByteIn();
            FA <<= 1;
            FC <<= 1;
            --FCT;
        } while (!(FA & 0x8000));
    }
    void ByteIn();
    std::uint8_t ByteAt(std::size_t i) const { return i < FData.size() ? FData[i] : 0xFF; }

    std::span<const std::uint8_t> FData;
    std::size_t FPos = 0; // index of the current byte B
    std::uint32_t FC = 0;
    std::uint32_t FA = 0;
    int FCT = 0;
    int FOverrun = 0;
};

// Statistics for the integer decoders of Annex A.2 (512 contexts each).
struct TIntStats
{
    std::array<std::uint8_t, 512> Cx{};
    void Reset() { Cx.fill(0); }
};
// Decodes one integer; false for the out-of-band value.
bool DecodeInt(TMQDecoder& mq, TIntStats& stats, std::int64_t& value);
// Integer that must not be out of band.
std::int64_t DecodeIntValue(TMQDecoder& mq, TIntStats& stats);

// The symbol ID decoder of Annex A.3.
struct TIAIDStats
{
    int CodeLength = 0;
    std::vector<std::uint8_t> Cx;
    void Reset(int codeLength)
    {
        CodeLength = codeLength;
        Cx.assign(std::size_t{1} << codeLength, 0);
    }
};
std::uint32_t DecodeIAID(TMQDecoder& mq, TIAIDStats& stats);

// MSB-first bit reader for Huffman-coded data; bits past the end read as 0 and are counted.
class TBitStream
{
public:
    TBitStream() = default;
    explicit TBitStream(std::span<const std::uint8_t> data) : FData(data) {}
    std::uint32_t ReadBit()
    {
        std::uint32_t bit = 0;
        if ((FPos >> 3) < FData.size())
            bit = (FData[FPos >> 3] >> (7 - (FPos & 7))) & 1;
        else
            CheckEnd();
        ++FPos;
        return bit;
    }
    std::uint32_t ReadBits(int n)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 1) | ReadBit();
        return v;
    }
    void AlignToByte() { FPos = (FPos + 7) & ~std::uint64_t{7}; }
    std::size_t BytePosition() const { return static_cast<std::size_t>((FPos + 7) >> 3); }
    void SkipBytes(std::uint64_t n) { FPos = ((FPos + 7) & ~std::uint64_t{7}) + n * 8; }
    std::span<const std::uint8_t> Data() const { return FData; }
    std::span<const std::uint8_t> Remaining() const
    {
        const std::size_t at = BytePosition();
        return at < FData.size() ? FData.subspan(at) : std::span<const std::uint8_t>();
    }

private:
    // Reads far past the end mean damaged data; stopping bounds every loop by the data size.
    void CheckEnd() const
    {
        if (FPos > static_cast<std::uint64_t>(FData.size()) * 8 + 256)
            Fail("Huffman data ended");
    }
    std::span<const std::uint8_t> FData;
    std::uint64_t FPos = 0;
};

// A Huffman table of T.88 B.2: lines of prefix length, range length and range low.
struct THuffmanLine
{
    int PrefixLength;
    int RangeLength;
    std::int64_t RangeLow;
    enum TKind : std::uint8_t { Normal, Lower, Upper, OutOfBand } Kind = Normal;
};

class THuffmanTable
{
public:
    THuffmanTable() = default;
    explicit THuffmanTable(std::vector<THuffmanLine> lines);
    // Decodes one value; false for the out-of-band value.
    bool Decode(TBitStream& bits, std::int64_t& value) const;
    std::int64_t DecodeValue(TBitStream& bits) const;
    bool Valid() const { return !FLines.empty(); }

private:
    std::vector<THuffmanLine> FLines; // in code order
    std::array<std::uint32_t, 33> FFirstCode{};
    std::array<std::uint32_t, 33> FCount{};
    std::array<std::uint32_t, 33> FStart{};
};

// Standard table B.n (1..15).
const THuffmanTable& StandardTable(int n);
// A table segment's data (T.88 7.4.13).
THuffmanTable ParseTableSegment(std::span<const std::uint8_t> data);
// Canonical codes from code lengths (symbol ID tables): value i has length lengths[i].
THuffmanTable TableFromLengths(const std::vector<int>& lengths);

// Adaptive template pixel offsets.
struct TATPixel
{
    int X;
    int Y;
};

struct TGenericParams
{
    bool MMR = false;
    int Template = 0;
    bool TPGDON = false;
    std::array<TATPixel, 4> AT{{{3, -1}, {-3, -1}, {2, -2}, {-2, -2}}};
    const TJBIG2Bitmap* Skip = nullptr; // pixels set here are not coded (halftone grids)
};

// Context statistics of generic (2^16) and refinement (2^13) coding.
struct TGenericStats
{
    std::vector<std::uint8_t> Cx;
    void Reset(int templ);
};
struct TRefinementStats
{
    std::vector<std::uint8_t> Cx;
    void Reset(int templ);
};

// 6.2: arithmetic generic region decoding into `bitmap` (already allocated).
void DecodeGenericRegion(TMQDecoder& mq, TGenericStats& stats, const TGenericParams& params,
                         TJBIG2Bitmap& bitmap);
// 6.2 with MMR; returns the number of bytes used (an end-of-block code included).
std::size_t DecodeMMRRegion(std::span<const std::uint8_t> data, TJBIG2Bitmap& bitmap);

struct TRefinementParams
{
    int Template = 0;
    const TJBIG2Bitmap* Reference = nullptr;
    int DX = 0;
    int DY = 0;
    bool TPGRON = false;
    std::array<TATPixel, 2> AT{{{-1, -1}, {-1, -1}}};
};
// 6.3: generic refinement region decoding.
void DecodeRefinementRegion(TMQDecoder& mq, TRefinementStats& stats,
                            const TRefinementParams& params, TJBIG2Bitmap& bitmap);

// The integer decoders' statistics of text regions and symbol dictionaries.
struct TTextStats
{
    TIntStats IADT, IAFS, IADS, IAIT, IARI, IARDW, IARDH, IARDX, IARDY;
    TIAIDStats IAID;
    void Reset(int codeLength);
};

struct TTextParams
{
    bool Huffman = false;
    bool Refine = false;
    int Width = 0;
    int Height = 0;
    std::uint32_t NumInstances = 0;
    int LogStrips = 0;
    std::span<const TJBIG2Bitmap* const> Symbols;
    int SymbolCodeLength = 0;
    const THuffmanTable* SymbolCodes = nullptr; // Huffman symbol IDs; null: fixed-length IDs
    int DefaultPixel = 0;
    int CombinationOperator = 0;
    bool Transposed = false;
    int RefCorner = 1; // 0 bottom left, 1 top left, 2 bottom right, 3 top right
    int DSOffset = 0;
    const THuffmanTable* TableFS = nullptr;
    const THuffmanTable* TableDS = nullptr;
    const THuffmanTable* TableDT = nullptr;
    const THuffmanTable* TableRDW = nullptr;
    const THuffmanTable* TableRDH = nullptr;
    const THuffmanTable* TableRDX = nullptr;
    const THuffmanTable* TableRDY = nullptr;
    const THuffmanTable* TableRSize = nullptr;
    int RefinementTemplate = 0;
    std::array<TATPixel, 2> RefinementAT{{{-1, -1}, {-1, -1}}};
};

// The entropy decoders a text region reads from: one of `Bits` (Huffman) or `MQ`.
struct TTextCoders
{
    TMQDecoder* MQ = nullptr;
    TTextStats* Stats = nullptr;
    TRefinementStats* Refinement = nullptr;
    TBitStream* Bits = nullptr;
};

// 6.4: text region decoding.
void DecodeTextRegion(const TTextParams& params, TTextCoders& coders, TJBIG2Bitmap& region);

} // namespace vintrel::jbig2
