// CCITT fax decoding: Group 3 one- and two-dimensional (ITU-T T.4) and Group 4 (T.6), as the
// CCITTFaxDecode filter of ISO 32000-1 7.4.6 needs them, plus the MMR entry used by JBIG2.
#include "ccitt/CCITTDecoder.h"

#include "ccitt/CCITTCore.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace vintrel {

namespace {

// Largest decoded picture accepted, in pixels: larger images are refused outright. Rows are
// held at one bit a pixel, 256 MB at most: an A0 sheet at 1200 dpi, which the picture made of
// them is reduced from.
constexpr std::uint64_t FaxPixelBudget = std::uint64_t{1} << 31;

// Run-length code tables (T.4 tables 2 and 3), as bit strings in run order.
constexpr const char* WhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
constexpr const char* WhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};
constexpr const char* BlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",
    "0011",         "0010",         "00011",        "000101",       "000100",
    "0000100",      "0000101",      "0000111",      "00000100",     "00000111",
    "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",
    "00001101000",  "00001101100",  "00000110111",  "00000101000",  "00000010111",
    "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111",
    "000001101100", "000001101101", "000011011010", "000011011011", "000001010100",
    "000001010101", "000001010110", "000001010111", "000001100100", "000001100101",
    "000001010010", "000001010011", "000000100100", "000000110111", "000000111000",
    "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};
constexpr const char* BlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};
// Make-up codes 1792 to 2560, shared by both colours.
constexpr const char* ExtendedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

constexpr int RunLookupBits = 13; // the longest run code (black make-up) has 13 bits
constexpr std::int16_t RunInvalid = -1;
constexpr std::int16_t RunEndOfLine = -2;

struct TRunEntry
{
    std::int16_t Run = RunInvalid;
    std::uint8_t Bits = 0;
};
using TRunTable = std::array<TRunEntry, std::size_t{1} << RunLookupBits>;

void AddCode(TRunTable& table, const char* code, int run)
{
    const int length = static_cast<int>(std::strlen(code));
    unsigned value = 0;
    for (int i = 0; i < length; ++i)
        value = (value << 1) | (code[i] == '1' ? 1U : 0U);
    const int freeBits = RunLookupBits - length;
    for (unsigned suffix = 0; suffix < (1U << freeBits); ++suffix)
        table[(value << freeBits) | suffix] = {static_cast<std::int16_t>(run),
                                              static_cast<std::uint8_t>(length)};
}

struct TRunTables
{
    TRunTable White;
    TRunTable Black;
    TRunTables()
    {
        for (int i = 0; i < 64; ++i) {
            AddCode(White, WhiteTerminating[i], i);
            AddCode(Black, BlackTerminating[i], i);
        }
        for (int i = 0; i < 27; ++i) {
            AddCode(White, WhiteMakeUp[i], 64 * (i + 1));
            AddCode(Black, BlackMakeUp[i], 64 * (i + 1));
        }
        for (int i = 0; i < 13; ++i) {
            AddCode(White, ExtendedMakeUp[i], 1792 + 64 * i);
            AddCode(Black, ExtendedMakeUp[i], 1792 + 64 * i);
        }
        AddCode(White, "000000000001", RunEndOfLine);
        AddCode(Black, "000000000001", RunEndOfLine);
    }
};

const TRunTables& RunTables()
{
    static const TRunTables tables;
    return tables;
}

// Two-dimensional mode codes (T.4 table 4), looked up by the next 7 bits.
enum class TMode : std::uint8_t { Invalid, Pass, Horizontal, Vertical, Extension };
struct TModeEntry
{
    TMode Mode = TMode::Invalid;
    std::int8_t Offset = 0;
    std::uint8_t Bits = 0;
};

constexpr std::array<TModeEntry, 128> MakeModeTable()
{
    std::array<TModeEntry, 128> table{};
    for (unsigned i = 0; i < 128; ++i) {
        TModeEntry& e = table[i];
        if (i & 0x40)
            e = {TMode::Vertical, 0, 1};
        else if ((i >> 4) == 3)
            e = {TMode::Vertical, 1, 3};
        else if ((i >> 4) == 2)
            e = {TMode::Vertical, -1, 3};
        else if ((i >> 4) == 1)
            e = {TMode::Horizontal, 0, 3};
        else if ((i >> 3) == 1)
            e = {TMode::Pass, 0, 4};
        else if ((i >> 1) == 3)
            e = {TMode::Vertical, 2, 6};
        else if ((i >> 1) == 2)
            e = {TMode::Vertical, -2, 6};
        else if (i == 3)
            e = {TMode::Vertical, 3, 7};
        else if (i == 2)
            e = {TMode::Vertical, -3, 7};
        else if (i == 1)
            e = {TMode::Extension, 0, 7};
    }
    return table;
}
constexpr std::array<TModeEntry, 128> ModeTable = MakeModeTable();

// Raised inside the decoder for damaged data; never leaves this file.
struct TFaxDamage
{};

class TFaxBitReader
{
public:
    explicit TFaxBitReader(std::span<const std::uint8_t> data)
        : FData(data), FEndBit(static_cast<std::uint64_t>(data.size()) * 8)
    {}

    // The next n (at most 24) bits; bits past the end read as 0.
    std::uint32_t Peek(int n) const
    {
        const std::uint64_t byte = FPos >> 3;
        std::uint32_t word = 0;
        for (std::uint64_t i = 0; i < 4; ++i)
            word = (word << 8) | (byte + i < FData.size() ? FData[byte + i] : 0U);
        return (word << (FPos & 7)) >> (32 - n);
    }
    void Skip(int n) { FPos += static_cast<std::uint64_t>(n); }
    void AlignToByte() { FPos = (FPos + 7) & ~std::uint64_t{7}; }
    std::uint64_t Pos() const { return FPos; }
    void SetPos(std::uint64_t pos) { FPos = pos; }
    std::uint64_t EndBit() const { return FEndBit; }
    bool AtEnd() const { return FPos >= FEndBit; }
    bool PastEnd() const { return FPos > FEndBit; }
    // Every decoding step consumes at least one bit, so refusing to read far past the end
    // bounds every loop by the size of the data.
    void Guard() const
    {
        if (FPos > FEndBit + 32)
            throw TFaxDamage{};
    }

    // Counts the 0 bits from the current position without consuming them, stopping at `limit`.
    std::uint64_t CountZeros(std::uint64_t limit) const
    {
        std::uint64_t pos = FPos;
        while (pos < FEndBit && pos - FPos < limit && !((FData[pos >> 3] >> (7 - (pos & 7))) & 1))
            ++pos;
        return pos - FPos;
    }

private:
    std::span<const std::uint8_t> FData;
    std::uint64_t FEndBit;
    std::uint64_t FPos = 0;
};

class TVTLCCITTDecoder
{
public:
    TVTLCCITTDecoder(std::span<const std::uint8_t> data, int width)
        : FReader(data), FWidth(width), FTables(RunTables())
    {
        // A row holds at most one changing element per pixel and per bit of data.
        const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8 + 8;
        FCapacity = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(width), bits));
        // Room for the elements plus the three sentinels the b1/b2 search reads.
        FRef.assign(static_cast<std::size_t>(FCapacity) + 3, width);
        FCur.assign(static_cast<std::size_t>(FCapacity) + 3, width);
    }

    TFaxBitReader& Reader() { return FReader; }

    // The reference line becomes an all-white row (the start of Group 4 and 2-D coding).
    void ResetReference()
    {
        FRefCount = 0;
        std::fill_n(FRef.begin(), 3, FWidth);
    }

    // One modified Huffman row. Returns false when an EOL code ends it early (left unread).
    bool DecodeOneDRow()
    {
        FCurCount = 0;
        int a0 = 0;
        int colour = 0;
        while (a0 < FWidth) {
            const int run = ReadRun(colour, /*eolEndsRow=*/true);
            if (run < 0)
                return false;
            const int a1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{a0} + run, FWidth));
            Record(a1);
            a0 = a1;
            colour ^= 1;
        }
        return true;
    }

    // One modified READ row against the reference line (T.4 4.2, T.6 2.2).
    void DecodeTwoDRow()
    {
        FCurCount = 0;
        int a0 = -1;
        int colour = 0;
        std::size_t j = 0; // first reference element to the right of a0
        while (a0 < FWidth) {
            FReader.Guard();
            // The sentinels equal Width, which is > a0 here, so these searches stop in bounds.
            while (FRef[j] <= a0)
                ++j;
            std::size_t k = j;
            if (static_cast<int>(k & 1) != colour)
                ++k;
            const int b1 = FRef[k];
            const int b2 = FRef[k + 1];
            const TModeEntry mode = ModeTable[FReader.Peek(7)];
            FReader.Skip(mode.Bits);
            switch (mode.Mode) {
            case TMode::Pass:
                a0 = b2;
                break;
            case TMode::Horizontal: {
                const int start = std::max(a0, 0);
                const int run1 = ReadRun(colour, false);
                const int run2 = ReadRun(colour ^ 1, false);
                const int a1 = std::min(start + run1, FWidth);
                const int a2 = std::min(a1 + run2, FWidth);
                Record(a1);
                Record(a2);
                a0 = a2;
                break;
            }
            case TMode::Vertical: {
                const int a1 = std::clamp(b1 + mode.Offset, 0, FWidth);
                if (a1 < a0)
                    throw TFaxDamage{};
                Record(a1);
                a0 = a1;
                colour ^= 1;
                break;
            }
            case TMode::Extension:
                if (FReader.Peek(3) != 7)
                    throw TFaxDamage{};
                FReader.Skip(3);
                a0 = DecodeUncompressed(a0, colour);
                break;
            case TMode::Invalid:
                throw TFaxDamage{};
            }
        }
    }

    // The coding line becomes the reference line for the next row.
    void EndRow()
    {
        std::swap(FRef, FCur);
        FRefCount = FCurCount;
        std::fill_n(FRef.begin() + FRefCount, 3, FWidth);
    }

    // Paints the last finished row (the reference line) as 1 bits for black.
    void PaintRow(std::uint8_t* row) const
    {
        for (int i = 0; i < FRefCount; i += 2) {
            const int end = i + 1 < FRefCount ? FRef[static_cast<std::size_t>(i) + 1] : FWidth;
            FillBits(row, FRef[static_cast<std::size_t>(i)], end);
        }
    }

private:
    static void FillBits(std::uint8_t* row, int start, int end)
    {
        if (start >= end)
            return;
        int first = start >> 3;
        const int last = (end - 1) >> 3;
        const std::uint8_t headMask = static_cast<std::uint8_t>(0xFF >> (start & 7));
        const std::uint8_t tailMask = static_cast<std::uint8_t>(0xFF << (7 - ((end - 1) & 7)));
        if (first == last) {
            row[first] |= headMask & tailMask;
            return;
        }
        row[first++] |= headMask;
        if (last > first)
            std::memset(row + first, 0xFF, static_cast<std::size_t>(last - first));
        row[last] |= tailMask;
    }

    // Notes a colour change at `pos`. A change at the same place as the previous one cancels
    // it (a zero-length run), so the recorded elements stay strictly increasing.
    void Record(int pos)
    {
        if (pos >= FWidth)
            return;
        if (FCurCount > 0 && FCur[static_cast<std::size_t>(FCurCount) - 1] == pos) {
            --FCurCount;
            return;
        }
        if (FCurCount >= FCapacity)
            throw TFaxDamage{};
        FCur[static_cast<std::size_t>(FCurCount++)] = pos;
    }

    // A run of make-up codes closed by a terminating code. With `eolEndsRow`, an EOL before the
    // run's first code gives -1 and stays unread.
    int ReadRun(int colour, bool eolEndsRow)
    {
        const TRunTable& table = colour ? FTables.Black : FTables.White;
        int total = 0;
        bool first = true;
        for (;;) {
            FReader.Guard();
            const TRunEntry entry = table[FReader.Peek(RunLookupBits)];
            if (entry.Run == RunEndOfLine && eolEndsRow && first)
                return -1;
            if (entry.Run < 0)
                throw TFaxDamage{};
            FReader.Skip(entry.Bits);
            // Runs longer than the row are clipped to it; the cap keeps the sum in range.
            total = std::min(total + entry.Run, FWidth);
            if (entry.Run < 64)
                return total;
            first = false;
        }
    }

    // Uncompressed mode (T.6 2.2.4 / T.4 4.2.2.3) from a0 up to its exit code; returns the new
    // a0 and leaves `colour` as the exit code's colour for the next run.
    int DecodeUncompressed(int a0, int& colour)
    {
        int pos = std::max(a0, 0);
        auto emit = [&](int pixelColour, int count) {
            for (int i = 0; i < count && pos < FWidth; ++i, ++pos) {
                if (pixelColour != colour) {
                    Record(pos);
                    colour = pixelColour;
                }
            }
        };
        for (;;) {
            FReader.Guard();
            const std::uint64_t zeros = FReader.CountZeros(11);
            if (zeros > 10)
                throw TFaxDamage{};
            FReader.Skip(static_cast<int>(zeros) + 1);
            if (zeros <= 4) {
                emit(0, static_cast<int>(zeros));
                emit(1, 1);
            } else if (zeros == 5) {
                emit(0, 5);
            } else {
                emit(0, static_cast<int>(zeros) - 6);
                const int next = static_cast<int>(FReader.Peek(1));
                FReader.Skip(1);
                if (next != colour && pos < FWidth) {
                    Record(pos);
                }
                colour = next;
                return pos;
            }
        }
    }

    TFaxBitReader FReader;
    int FWidth;
    const TRunTables& FTables;
    int FCapacity = 0;
    std::vector<int> FRef; // reference line's changing elements, then three Width sentinels
    std::vector<int> FCur; // coding line's changing elements
    int FRefCount = 0;
    int FCurCount = 0;
};

// Consumes an EOL (eleven or more 0 bits, then a 1) when one comes next.
bool SkipEndOfLine(TFaxBitReader& reader)
{
    const std::uint64_t zeros = reader.CountZeros(reader.EndBit());
    if (zeros < 11 || reader.Pos() + zeros >= reader.EndBit())
        return false;
    reader.SetPos(reader.Pos() + zeros + 1);
    return true;
}

// Moves to the start of the next EOL, for resynchronising after a damaged row.
bool SeekEndOfLine(TFaxBitReader& reader)
{
    // Each pass moves past at least one bit, so this ends with the data.
    while (!reader.AtEnd()) {
        const std::uint64_t zeros = reader.CountZeros(reader.EndBit());
        if (zeros >= 11 && reader.Pos() + zeros < reader.EndBit())
            return true;
        reader.SetPos(reader.Pos() + zeros + 1);
    }
    return false;
}

struct TFaxOutput
{
    std::vector<std::uint8_t> Data;
    std::size_t Stride = 0;
    std::uint64_t MaxRows = 0;
    bool FixedRows = false;
    std::uint64_t Rows = 0;

    std::uint8_t* NewRow()
    {
        if (!FixedRows)
            Data.resize(Data.size() + Stride, 0);
        return Data.data() + Rows++ * Stride;
    }
};

class TFaxImage
{
public:
    TFaxImage(std::span<const std::uint8_t> data, const TCCITTParams& params, TFaxOutput& out)
        : FDecoder(data, params.Columns), FParams(params), FOut(out)
    {}

    void DecodeGroup4()
    {
        TFaxBitReader& reader = FDecoder.Reader();
        FDecoder.ResetReference();
        while (FOut.Rows < FOut.MaxRows) {
            if (FParams.EncodedByteAlign)
                reader.AlignToByte();
            if (reader.AtEnd()) // no row is coded in zero bits
                return;
            if (reader.Peek(24) == 0x001001) // end of facsimile block
                return;
            const std::uint64_t start = reader.Pos();
            try {
                FDecoder.DecodeTwoDRow();
            } catch (const TFaxDamage&) {
                return;
            }
            if (reader.PastEnd() || reader.Pos() == start)
                return;
            FDecoder.EndRow();
            FDecoder.PaintRow(FOut.NewRow());
        }
    }

    // K = 0 (one-dimensional only) and K > 0 (rows tagged 1-D or 2-D after their EOL).
    void DecodeGroup3(bool twoD)
    {
        TFaxBitReader& reader = FDecoder.Reader();
        FDecoder.ResetReference();
        int damagedRows = 0;
        bool sawEndOfLine = false;
        while (FOut.Rows < FOut.MaxRows) {
            if (FParams.EncodedByteAlign && !FParams.EndOfLine)
                reader.AlignToByte();
            const bool eol = SkipEndOfLine(reader);
            if (eol) {
                sawEndOfLine = true;
                if (IsEndOfBlock(twoD))
                    return;
            } else if (FParams.EncodedByteAlign) {
                reader.AlignToByte();
            }
            if (reader.AtEnd())
                return;
            const std::uint64_t start = reader.Pos();
            bool damaged = false;
            try {
                bool oneD = true;
                if (twoD) {
                    oneD = reader.Peek(1) == 1;
                    reader.Skip(1);
                }
                if (oneD)
                    FDecoder.DecodeOneDRow();
                else
                    FDecoder.DecodeTwoDRow();
                damaged = reader.PastEnd();
            } catch (const TFaxDamage&) {
                damaged = true;
            }
            if (!damaged && reader.Pos() == start)
                return; // a row that consumed nothing would repeat forever
            if (!damaged) {
                FDecoder.EndRow();
                FDecoder.PaintRow(FOut.NewRow());
                continue;
            }
            // Damaged rows can be skipped only when EOLs mark where the next row starts.
            if (!sawEndOfLine || damagedRows >= FParams.DamagedRowsBeforeError ||
                !SeekEndOfLine(reader))
                return;
            ++damagedRows;
            // The damaged row repeats the last good one, which stays the reference line.
            std::uint8_t* row = FOut.NewRow();
            if (FOut.Rows > 1)
                std::memcpy(row, row - FOut.Stride, FOut.Stride);
        }
    }

private:
    // After an EOL, a second one (for 2-D data, after the tag bit) is the return to control
    // or end of block that closes the data: no row can start with eleven 0 bits.
    bool IsEndOfBlock(bool twoD)
    {
        TFaxBitReader& reader = FDecoder.Reader();
        if (reader.AtEnd())
            return true;
        const std::uint64_t save = reader.Pos();
        if (twoD)
            reader.Skip(1);
        const bool again = SkipEndOfLine(reader);
        reader.SetPos(save);
        return again;
    }

    TVTLCCITTDecoder FDecoder;
    const TCCITTParams& FParams;
    TFaxOutput& FOut;
};

} // namespace

std::vector<std::uint8_t> DecodeCCITTFax(std::span<const std::uint8_t> data,
                                         const TCCITTParams& params, int expectedRows)
{
    if (params.Columns <= 0 || params.Rows < 0)
        return {};
    const auto width = static_cast<std::uint64_t>(params.Columns);
    TFaxOutput out;
    out.Stride = static_cast<std::size_t>((width + 7) / 8);
    if (params.Rows > 0) {
        if (width * static_cast<std::uint64_t>(params.Rows) > FaxPixelBudget)
            return {};
        out.FixedRows = true;
        out.MaxRows = static_cast<std::uint64_t>(params.Rows);
        out.Data.assign(out.MaxRows * out.Stride, 0);
    } else {
        if (width > FaxPixelBudget)
            return {};
        // Every row takes at least one bit of data.
        out.MaxRows = std::min(FaxPixelBudget / width, static_cast<std::uint64_t>(data.size()) * 8);
        // Room for the rows the image expects, so the buffer is not regrown (and briefly held
        // twice) on its way to a large scan's size; pages are only touched as rows arrive.
        if (expectedRows > 0)
            out.Data.reserve(
                std::min<std::uint64_t>(out.MaxRows, static_cast<std::uint64_t>(expectedRows)) *
                out.Stride);
    }

    TFaxImage image(data, params, out);
    if (params.K < 0)
        image.DecodeGroup4();
    else
        image.DecodeGroup3(params.K > 0);

    if (!params.BlackIs1) {
        for (std::uint8_t& byte : out.Data)
            byte = static_cast<std::uint8_t>(~byte);
    }
    return std::move(out.Data);
}

TMMRResult DecodeMMRRows(std::span<const std::uint8_t> data, int width, int height,
                         std::uint8_t* out, std::size_t stride)
{
    TMMRResult result;
    if (width <= 0 || height <= 0)
        return result;
    TVTLCCITTDecoder decoder(data, width);
    TFaxBitReader& reader = decoder.Reader();
    decoder.ResetReference();
    for (int y = 0; y < height; ++y) {
        if (reader.Peek(24) == 0x001001) { // end of facsimile block
            reader.Skip(24);
            break;
        }
        try {
            decoder.DecodeTwoDRow();
        } catch (const TFaxDamage&) {
            result.Damaged = true;
            break;
        }
        if (reader.PastEnd()) {
            result.Damaged = true;
            break;
        }
        decoder.EndRow();
        decoder.PaintRow(out + static_cast<std::size_t>(y) * stride);
        ++result.Rows;
    }
    result.BitsUsed = std::min(reader.Pos(), reader.EndBit());
    return result;
}

} // namespace vintrel
