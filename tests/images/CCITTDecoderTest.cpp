// Fax decoding: pictures are encoded here by a small independent encoder (T.4/T.6 coding rules,
// runs of at most 15 pixels) and must come back unchanged; damaged data keeps earlier rows.
#include "ccitt/CCITTDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace vintrel;

namespace {

using TPicture = std::vector<std::vector<int>>; // 1 = black

// Terminating codes for runs 0 to 15.
const char* const White[16] = {"00110101", "000111", "0111",   "1000",   "1011",   "1100",
                               "1110",     "1111",   "10011",  "10100",  "00111",  "01000",
                               "001000",   "000011", "110100", "110101"};
const char* const Black[16] = {"0000110111", "010",     "11",      "10",       "011",
                               "0011",       "0010",    "00011",   "000101",   "000100",
                               "0000100",    "0000101", "0000111", "00000100", "00000111",
                               "000011000"};
constexpr const char* Eol = "000000000001";

struct TBits
{
    std::vector<std::uint8_t> Bytes;
    int Used = 8;
    void Put(const std::string& bits)
    {
        for (char c : bits) {
            if (Used == 8) {
                Bytes.push_back(0);
                Used = 0;
            }
            if (c == '1')
                Bytes.back() |= static_cast<std::uint8_t>(0x80 >> Used);
            ++Used;
        }
    }
    void Align() { Used = 8; }
};

void PutRun(TBits& bits, int colour, int run)
{
    ASSERT_LE(run, 15);
    bits.Put(colour ? Black[run] : White[run]);
}

void EncodeOneD(TBits& bits, const std::vector<int>& row)
{
    const int width = static_cast<int>(row.size());
    int pos = 0;
    int colour = 0;
    while (pos < width) {
        int end = pos;
        while (end < width && row[end] == colour)
            ++end;
        PutRun(bits, colour, end - pos);
        pos = end;
        colour ^= 1;
    }
}

// The next changing element after `from` whose pixel has colour `colour` (or any colour
// when colour < 0); width when there is none.
int NextChange(const std::vector<int>& row, int from, int colour)
{
    const int width = static_cast<int>(row.size());
    for (int p = from + 1; p < width; ++p) {
        const int before = p == 0 ? 0 : row[p - 1];
        if (row[p] != before && (colour < 0 || row[p] == colour))
            return p;
    }
    return width;
}

void EncodeTwoD(TBits& bits, const std::vector<int>& ref, const std::vector<int>& row)
{
    const int width = static_cast<int>(row.size());
    int a0 = -1;
    int colour = 0;
    while (a0 < width) {
        const int a1 = NextChange(row, a0, -1);
        const int b1 = NextChange(ref, a0, colour ^ 1);
        const int b2 = NextChange(ref, b1, -1);
        if (b2 < a1) {
            bits.Put("0001");
            a0 = b2;
        } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
            const char* codes[7] = {"0000010", "000010", "010", "1", "011", "000011", "0000011"};
            bits.Put(codes[a1 - b1 + 3]);
            a0 = a1;
            colour ^= 1;
        } else {
            const int a2 = NextChange(row, a1, -1);
            bits.Put("001");
            PutRun(bits, colour, a1 - std::max(a0, 0));
            PutRun(bits, colour ^ 1, a2 - a1);
            a0 = a2;
        }
    }
}

enum class TCoding { OneD, TwoD, Group4 };

std::vector<std::uint8_t> Encode(const TPicture& picture, TCoding coding, bool eols,
                                 bool byteAlign)
{
    TBits bits;
    std::vector<int> ref(picture.empty() ? 0 : picture[0].size(), 0);
    for (std::size_t y = 0; y < picture.size(); ++y) {
        if (byteAlign && !eols)
            bits.Align();
        if (coding == TCoding::Group4) {
            EncodeTwoD(bits, ref, picture[y]);
        } else {
            if (eols) {
                if (byteAlign) // fill so that the EOL ends on a byte boundary
                    while (bits.Used != 4)
                        bits.Put("0");
                bits.Put(Eol);
            }
            const bool twoD = coding == TCoding::TwoD && y % 3 != 0;
            if (coding == TCoding::TwoD)
                bits.Put(twoD ? "0" : "1");
            if (twoD)
                EncodeTwoD(bits, ref, picture[y]);
            else
                EncodeOneD(bits, picture[y]);
        }
        ref = picture[y];
    }
    return bits.Bytes;
}

TPicture RandomPicture(std::mt19937& random, int width, int height)
{
    TPicture picture(static_cast<std::size_t>(height), std::vector<int>(static_cast<std::size_t>(width)));
    // Runs of 1 to 15 pixels keep every run within the encoder's codes; rows copy parts of
    // the row above so that the vertical modes occur.
    for (int y = 0; y < height; ++y) {
        int x = 0;
        int colour = static_cast<int>(random() % 2);
        while (x < width) {
            const int run = 1 + static_cast<int>(random() % 15);
            for (int i = 0; i < run && x < width; ++i, ++x) {
                const bool copy = y > 0 && random() % 4 != 0;
                picture[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
                    copy ? picture[static_cast<std::size_t>(y) - 1][static_cast<std::size_t>(x)] : colour;
            }
            colour ^= 1;
        }
        // Re-split long runs: the encoder's 1-D codes stop at 15 pixels.
        int length = 0;
        for (int i = 0; i < width; ++i) {
            auto& pixel = picture[static_cast<std::size_t>(y)][static_cast<std::size_t>(i)];
            length = (i > 0 && pixel == picture[static_cast<std::size_t>(y)][static_cast<std::size_t>(i) - 1])
                         ? length + 1 : 1;
            if (length > 15) {
                pixel ^= 1;
                length = 1;
            }
        }
    }
    return picture;
}

// The picture as the filter delivers it: 0 for black unless blackIs1.
std::vector<std::uint8_t> Expected(const TPicture& picture, bool blackIs1, std::size_t rows)
{
    const std::size_t width = picture.empty() ? 0 : picture[0].size();
    const std::size_t stride = (width + 7) / 8;
    std::vector<std::uint8_t> out(rows * stride, 0);
    for (std::size_t y = 0; y < picture.size() && y < rows; ++y)
        for (std::size_t x = 0; x < width; ++x)
            if (picture[y][x])
                out[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    if (!blackIs1)
        for (auto& b : out)
            b = static_cast<std::uint8_t>(~b);
    return out;
}

// Compares only the pixels, not the pad bits at the end of each row.
void ExpectSamePixels(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want,
                      std::size_t width, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    const std::size_t stride = (width + 7) / 8;
    for (std::size_t i = 0; i < got.size(); ++i) {
        std::uint8_t mask = 0xFF;
        if (i % stride == stride - 1 && width % 8)
            mask = static_cast<std::uint8_t>(0xFF << (8 - width % 8));
        ASSERT_EQ(got[i] & mask, want[i] & mask) << what << " byte " << i;
    }
}

} // namespace

TEST(CCITTDecoder, RoundTripsEveryCodingAndParameter)
{
    std::mt19937 random(9);
    struct TCase
    {
        TCoding Coding;
        int K;
        bool Eols;
        bool ByteAlign;
        bool BlackIs1;
        bool UnknownRows;
    };
    const TCase cases[] = {
        {TCoding::OneD, 0, false, false, false, false},
        {TCoding::OneD, 0, true, false, true, false},
        {TCoding::OneD, 0, true, true, false, true},
        {TCoding::OneD, 0, false, true, false, false},
        {TCoding::TwoD, 3, true, false, false, false},
        {TCoding::TwoD, 3, true, true, true, true},
        {TCoding::TwoD, 2, false, false, false, false},
        {TCoding::TwoD, 2, false, true, false, true},
        {TCoding::Group4, -1, false, false, false, false},
        {TCoding::Group4, -1, false, true, true, false},
        {TCoding::Group4, -1, false, false, false, true},
    };
    for (const TCase& c : cases) {
        for (int width : {1, 7, 8, 13, 40, 77}) {
            const TPicture picture = RandomPicture(random, width, 9);
            const auto data = Encode(picture, c.Coding, c.Eols, c.ByteAlign);
            TCCITTParams params;
            params.K = c.K;
            params.Columns = width;
            params.Rows = c.UnknownRows ? 0 : 9;
            params.EndOfLine = c.Eols;
            params.EncodedByteAlign = c.ByteAlign;
            params.BlackIs1 = c.BlackIs1;
            const std::string what = "K=" + std::to_string(c.K) + " eols=" + std::to_string(c.Eols) +
                                     " align=" + std::to_string(c.ByteAlign) + " width=" +
                                     std::to_string(width);
            ExpectSamePixels(DecodeCCITTFax(data, params), Expected(picture, c.BlackIs1, 9),
                             static_cast<std::size_t>(width), what);
            // The image's height only sizes the buffer: fewer or more rows expected than the
            // data holds give the same rows.
            for (int expectedRows : {4, 9, 30})
                ExpectSamePixels(DecodeCCITTFax(data, params, expectedRows),
                                 Expected(picture, c.BlackIs1, 9), static_cast<std::size_t>(width),
                                 what + " expecting " + std::to_string(expectedRows));
        }
    }
}

TEST(CCITTDecoder, LongRunsUseMakeUpAndExtendedCodes)
{
    // One 1-D row of 2600 pixels: white 1792 (00000001000) + 8 (10011), black 64 (0000001111)
    // + 2 (11), white 704 (011001100) + 30 (00000011).
    TBits bits;
    bits.Put("00000001000");
    bits.Put("10011");
    bits.Put("0000001111");
    bits.Put("11");
    bits.Put("011001100");
    bits.Put("00000011");
    TCCITTParams params;
    params.Columns = 2600;
    params.Rows = 1;
    params.BlackIs1 = true;
    const auto out = DecodeCCITTFax(bits.Bytes, params);
    ASSERT_EQ(out.size(), 325U);
    for (int x = 0; x < 2600; ++x) {
        const bool black = (out[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
        ASSERT_EQ(black, x >= 1800 && x < 1866) << x;
    }
}

TEST(CCITTDecoder, DamagedDataKeepsEarlierRows)
{
    std::mt19937 random(4);
    const TPicture picture = RandomPicture(random, 30, 6);
    struct TCase
    {
        const char* Name;
        TCoding Coding;
        int K;
        int Damaged; // rows decoded from the picture before the damage (the rest white)
        int DamagedRowsBeforeError;
    };
    const TCase cases[] = {
        {"1-D", TCoding::OneD, 0, 3, 0},
        {"2-D", TCoding::TwoD, 2, 3, 0},
        {"Group 4", TCoding::Group4, -1, 3, 0},
        // With EOLs and tolerance, the damaged row repeats the one above and decoding goes on.
        {"1-D tolerated", TCoding::OneD, 0, 6, 1},
        {"2-D tolerated", TCoding::TwoD, 2, 6, 1},
    };
    for (const TCase& c : cases) {
        const bool eols = c.Coding != TCoding::Group4;
        TPicture head(picture.begin(), picture.begin() + 3);
        TPicture tail(picture.begin() + 4, picture.end());
        auto data = Encode(head, c.Coding, eols, true);
        // Row 4: an EOL, the 2-D tag for a 1-D row, then a code that no table holds.
        TBits bad;
        if (eols) {
            bad.Put(Eol);
            if (c.K > 0)
                bad.Put("1");
        }
        bad.Put("0000000011111111");
        data.insert(data.end(), bad.Bytes.begin(), bad.Bytes.end());
        const auto rest = Encode(tail, c.Coding, eols, true);
        data.insert(data.end(), rest.begin(), rest.end());

        TCCITTParams params;
        params.K = c.K;
        params.Columns = 30;
        params.Rows = 6;
        params.EndOfLine = eols;
        params.EncodedByteAlign = true;
        params.BlackIs1 = true;
        params.DamagedRowsBeforeError = c.DamagedRowsBeforeError;
        TPicture want = picture;
        if (c.Damaged == 3) {
            for (int y = 3; y < 6; ++y)
                want[static_cast<std::size_t>(y)].assign(30, 0);
        } else {
            want[3] = want[2];
        }
        // The tail starts with a 1-D row, so the rows after the damage decode exactly.
        ExpectSamePixels(DecodeCCITTFax(data, params), Expected(want, true, 6), 30, c.Name);
    }
}

TEST(CCITTDecoder, RefusesOrBoundsBadParameters)
{
    const std::vector<std::uint8_t> whiteRow = {0x00, 0x01, 0x98}; // EOL, white 8
    TCCITTParams params;
    params.Columns = 0;
    EXPECT_TRUE(DecodeCCITTFax(whiteRow, params).empty());
    params.Columns = 1 << 20;
    params.Rows = 1 << 20; // 2^40 pixels: over the budget
    EXPECT_TRUE(DecodeCCITTFax(whiteRow, params).empty());
    params.Columns = 8;
    params.Rows = 0; // as many rows as the data holds
    params.BlackIs1 = true;
    EXPECT_EQ(DecodeCCITTFax(whiteRow, params), std::vector<std::uint8_t>({0x00}));
    EXPECT_TRUE(DecodeCCITTFax({}, params).empty());
    // Rows beyond the data stay white.
    params.Rows = 3;
    params.BlackIs1 = false;
    EXPECT_EQ(DecodeCCITTFax(whiteRow, params), std::vector<std::uint8_t>(3, 0xFF));
}

TEST(CCITTDecoder, Group4SpansAreClippedToTheRow)
{
    // Width 4: horizontal mode with white 2 then black 7, which passes the row end.
    TBits bits;
    bits.Put("001");
    bits.Put(White[2]);
    bits.Put(Black[7]);
    // Row 2: vertical 0 on b1 = 2, then b1 = Width ends the row (V0 again).
    bits.Put("1");
    bits.Put("1");
    TCCITTParams params;
    params.K = -1;
    params.Columns = 4;
    params.Rows = 2;
    params.BlackIs1 = true;
    const auto out = DecodeCCITTFax(bits.Bytes, params);
    ASSERT_EQ(out.size(), 2U);
    EXPECT_EQ(out[0] & 0xF0, 0x30);
    EXPECT_EQ(out[1] & 0xF0, 0x30);
}
