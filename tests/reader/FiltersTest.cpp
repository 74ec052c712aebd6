/*
 * Tests the stream decoders: Flate with damage, output caps and size hints, the PNG and TIFF
 * predictors, LZW, ASCII85, ASCIIHex, and whole filter chains run through TPDFStream. SampleText
 * gives compressible lines and RandomBytes seeded data over a chosen alphabet, so every run sees
 * the same input. TCodePacker and EncodeLZW produce LZW code streams bit by bit, letting damaged
 * code sequences be written by hand and round trips reach every code width. Most tests are tables
 * of name, input and expected output, with the name streamed into each failure message.
 */
#include "vintrel/reader/Filters.h"
#include "vintrel/reader/PDFObject.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace vintrel;

namespace {

// Each int becomes one byte, so values above 127 are stored as their low eight bits and compared
// byte for byte.
std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// i * 7919 % 1000 scatters the line numbers, keeping 400 lines repetitive enough to compress well
// without being identical.
std::string SampleText()
{
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + " of the sample text\n";
    return text;
}

// A fixed seed gives the same bytes on every run; alphabet bounds each byte to 0 through alphabet
// - 1, so small alphabets give data with many repeats.
std::string RandomBytes(std::size_t size, unsigned seed, int alphabet = 256)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, alphabet - 1);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(byte(rng));
    return out;
}

TEST(Inflate, DamageAndTruncation)
{
    const std::string text = SampleText();
    const std::string good = DeflateData(text);
    ASSERT_GT(good.size(), 16u);

    std::string corruptEarly = good;
    corruptEarly[2] = static_cast<char>(0xFF); // first block header: reserved block type
    std::string badAdler = good;
    badAdler.back() = static_cast<char>(badAdler.back() ^ 1);
    // Drops the two-byte zlib header and the four-byte Adler-32 trailer, leaving bare deflate
    // data.
    const std::string rawDeflate = good.substr(2, good.size() - 6);
    const std::string cut = good.substr(0, good.size() / 2);

    struct Case
    {
        const char* name;
        std::string input;
        bool empty;
    };
    const std::vector<Case> cases = {
        {"empty input", "", true},
        {"corrupted early", corruptEarly, true},
        // The data is whole; only the checksum after it is wrong.
        {"wrong Adler-32", badAdler, false},
        {"raw deflate without header", rawDeflate, true},
        {"trailing bytes after the end", good + "garbage", false},
    };
    for (const auto& c : cases) {
        const std::string out = InflateData(c.input);
        if (c.empty)
            EXPECT_TRUE(out.empty()) << c.name;
        else
            EXPECT_EQ(out, text) << c.name;
    }

    // Cut short: the bytes before the cut, and nothing invented after them.
    const std::string partial = InflateData(cut);
    EXPECT_FALSE(partial.empty());
    EXPECT_LT(partial.size(), text.size());
    EXPECT_EQ(partial, text.substr(0, partial.size()));
}

// Compresses against a preset dictionary that InflateData is never given, so the test expects
// empty output rather than a guess without it.
TEST(Inflate, PresetDictionaryCountsAsDamaged)
{
    const std::string text = "dictionary words dictionary words";
    z_stream zs{};
    ASSERT_EQ(deflateInit(&zs, 9), Z_OK);
    const std::string dictionary = "dictionary words";
    deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dictionary.data()),
                         static_cast<uInt>(dictionary.size()));
    // 256 bytes is ample room for 33 bytes of text; the buffer is then cut to total_out.
    std::string out(256, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    EXPECT_TRUE(InflateData(out).empty());
}

TEST(Inflate, OutputCapMakesDataDamaged)
{
    // 1 MiB of zeros inflates from about a kilobyte: the cap, not the input, bounds the work.
    const std::string zeros(1 << 20, '\0');
    const std::string packed = DeflateData(zeros, 3);
    EXPECT_EQ(InflateData(packed, zeros.size()), zeros);
    EXPECT_TRUE(InflateData(packed, zeros.size() - 1).empty());
    // The same packed zeros through the Up predictor with rows of four columns: the cap of 1000
    // still applies to the inflated data.
    EXPECT_TRUE(InflateWithPredictor(packed, TPDFFlateParms{12, 1, 8, 4}, 1000).empty());
}

TEST(Inflate, SizeHintNeverChangesTheOutput)
{
    // The hint only sizes the first buffer: too small, exact, too large or absurd, the output
    // and the cap's verdict stay those without a hint.
    const std::string text = SampleText() + RandomBytes(300000, 2) + std::string(700000, 'x');
    const std::string packed = DeflateData(text, 2);
    const std::string cut = packed.substr(0, packed.size() / 2);
    for (std::size_t hint : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, text.size() - 1,
                             text.size(), text.size() + 1, std::size_t{1} << 40}) {
        EXPECT_EQ(InflateData(packed, MaxDecodedStreamSize, hint), text) << hint;
        // A cut stream must give the same partial result with any hint as with none.
        EXPECT_EQ(InflateData(cut, MaxDecodedStreamSize, hint), InflateData(cut)) << hint;
        EXPECT_EQ(InflateData(packed, text.size(), hint), text) << hint;
        EXPECT_TRUE(InflateData(packed, text.size() - 1, hint).empty()) << hint;
    }
}

// -1 and 7 are passed alongside 0 to 3; each must round-trip, and 3 must pack the text smaller
// than 0.
TEST(Deflate, RoundTripsAtEveryLevel)
{
    const std::string text = SampleText() + RandomBytes(5000, 1);
    for (int level : {0, 1, 2, 3, -1, 7})
        EXPECT_EQ(InflateData(DeflateData(text, level)), text) << "level index " << level;
    EXPECT_LT(DeflateData(text, 3).size(), DeflateData(text, 0).size());
    EXPECT_TRUE(InflateData(DeflateData("")).empty());
}

struct PredictorCase
{
    const char* name;
    TPDFFlateParms parms; // Predictor, Colors, BitsPerComponent, Columns
    std::string input;
    std::string expected;
};

// Each PNG row is a tag byte then Columns bytes; in "PNG sums wrap", Sub gives 255, then 255 + 2 =
// 257 kept as 1, and Up on the next row gives 1 + 255 = 0 and 1 + 1 = 2. In "TIFF rows restart",
// rows of two give 5, 5 + 1 = 6, then 7, 7 + 1 = 8. The last six cases expect empty output for
// zero or negative parameters, a row longer than the data or a row size that overflows.
TEST(Predictor, Table)
{
    const std::vector<PredictorCase> cases = {
        {"PNG tags 1 to 4, unknown and 0, one per row",
         {15, 1, 8, 3},
         Bytes({1, 1, 2, 3, 2, 1, 1, 1, 3, 5, 5, 5, 4, 1, 1, 1, 9, 9, 9, 9, 0, 200, 100, 56}),
         Bytes({1, 3, 6, 2, 4, 7, 6, 10, 13, 7, 11, 14, 9, 9, 9, 200, 100, 56})},
        {"PNG Average in the first row", {13, 1, 8, 3}, Bytes({3, 4, 4, 4}), Bytes({4, 6, 7})},
        {"PNG Paeth in the first row, two bytes per pixel",
         {14, 2, 8, 2},
         Bytes({4, 1, 2, 1, 1}),
         Bytes({1, 2, 2, 3})},
        {"PNG sums wrap modulo 256",
         {10, 1, 8, 2},
         Bytes({1, 255, 2, 2, 1, 1}),
         Bytes({255, 1, 0, 2})},
        {"PNG Up (xref stream layout, 4 columns)",
         {12, 1, 8, 4},
         Bytes({2, 0, 0, 1, 5, 2, 0, 0, 0, 3, 2, 1, 0, 0, 1}),
         Bytes({0, 0, 1, 5, 0, 0, 1, 8, 1, 0, 1, 9})},
        {"PNG Sub with 12-bit pixels uses two bytes per pixel",
         {11, 3, 4, 2},
         Bytes({1, 0x12, 0x34, 0x56}),
         Bytes({0x12, 0x34, 0x68})},
        {"PNG partial last row dropped", {12, 1, 8, 2}, Bytes({0, 1, 2, 0, 3}), Bytes({1, 2})},
        {"TIFF 8-bit RGB adds the byte three to the left",
         {2, 3, 8, 3},
         Bytes({1, 2, 3, 10, 20, 30, 1, 1, 1}),
         Bytes({1, 2, 3, 11, 22, 33, 12, 23, 34})},
        {"TIFF 16-bit samples carry into the high byte",
         {2, 1, 16, 2},
         Bytes({0x00, 0xFF, 0x00, 0x01}),
         Bytes({0x00, 0xFF, 0x01, 0x00})},
        {"TIFF 1-bit samples", {2, 1, 1, 8}, Bytes({0x80}), Bytes({0xFF})},
        {"TIFF rows restart", {2, 1, 8, 2}, Bytes({5, 1, 7, 1}), Bytes({5, 6, 7, 8})},
        {"no predictor cuts to whole rows",
         {1, 1, 8, 4},
         Bytes({1, 2, 3, 4, 5, 6}),
         Bytes({1, 2, 3, 4})},
        {"Columns 0", {12, 1, 8, 0}, Bytes({2, 1, 2, 3}), ""},
        {"Colors negative", {2, -1, 8, 1}, Bytes({1, 2}), ""},
        {"BitsPerComponent 0", {12, 1, 0, 1}, Bytes({1, 2}), ""},
        {"Predictor 0", {0, 1, 8, 1}, Bytes({1, 2}), ""},
        {"row longer than the data", {12, 3, 8, 4}, Bytes({1, 2, 3, 4, 5, 6}), ""},
        {"row size overflows 64 bits", {12, 2147483647, 2147483647, 2147483647}, Bytes({1, 2}), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ApplyPredictor(c.input, c.parms), c.expected) << c.name;
        // Undone in the data's own buffer: every row lands at or before its input.
        EXPECT_EQ(ApplyPredictor(std::string(c.input), c.parms), c.expected)
            << c.name << ", in place";
    }
}

// Packs codes most significant bit first, as PDF's LZWDecode reads them.
class TCodePacker
{
public:
    void Put(unsigned code, unsigned width)
    {
        for (unsigned k = width; k-- > 0;) {
            FBits = (FBits << 1) | ((code >> k) & 1);
            if (++FCount == 8) {
                Out += static_cast<char>(FBits);
                FBits = 0;
                FCount = 0;
            }
        }
    }
    std::string Finish()
    {
        // A last partial byte is shifted up and padded with zero bits at the bottom.
        if (FCount != 0)
            Out += static_cast<char>(FBits << (8 - FCount));
        FCount = 0;
        return Out;
    }
    std::string Out;

private:
    unsigned FBits = 0;
    unsigned FCount = 0;
};

// A plain LZW encoder (clear first, clear before the table fills, end code last) for round trips
// across every code width.
std::string EncodeLZW(const std::string& data, bool earlyChange)
{
    TCodePacker packer;
    std::map<std::string, unsigned> table;
    // Codes 256 and 257 are clear and end, so new entries start at 258.
    unsigned next = 258;
    unsigned width = 9;
    const auto reset = [&] {
        table.clear();
        for (unsigned c = 0; c < 256; ++c)
            table[std::string(1, static_cast<char>(c))] = c;
        next = 258;
        width = 9;
    };
    // With early change the width grows from 9 to 10 when next reaches 512, without it when next
    // reaches 513; it never exceeds 12.
    const auto adjustWidth = [&] {
        // The decoder stores each entry one code later than the encoder, so with early change
        // the width grows once the encoder's next code reaches the power of two.
        while (width < 12 && next >= (1u << width) + (earlyChange ? 0u : 1u))
            ++width;
    };
    // The clear code goes out at width 9 before the table exists; reset then fills codes 0 to 255.
    packer.Put(256, width);
    reset();
    std::string w;
    for (char c : data) {
        const std::string wc = w + c;
        if (table.count(wc) != 0) {
            w = wc;
            continue;
        }
        packer.Put(table[w], width);
        table[wc] = next++;
        adjustWidth();
        w = std::string(1, c);
        // Clearing when next reaches 4093 keeps every entry within 12-bit codes.
        if (next == 4093) {
            packer.Put(256, width);
            reset();
        }
    }
    // The last string is written, then next and the width advance as for one more entry, so the
    // end code goes out at that wider width when a boundary is crossed.
    if (!w.empty()) {
        packer.Put(table[w], width);
        ++next;
        adjustWidth();
    }
    packer.Put(257, width);
    return packer.Finish();
}

TEST(LZW, Table)
{
    TCodePacker clearInMiddle;
    // A, B, then 258 for "AB"; after the clear, C, D and 258 again, now "CD", give ABABCDCD.
    for (unsigned code : {256u, 65u, 66u, 258u, 256u, 67u, 68u, 258u, 257u})
        clearInMiddle.Put(code, 9);
    // A, then 258 as A plus its own first byte, "AA", then 259 as "AA" plus "A": six A's in all.
    TCodePacker undefinedCode;
    for (unsigned code : {65u, 258u, 259u, 257u}) // 258 names the entry being defined
        undefinedCode.Put(code, 9);
    TCodePacker noEndCode;
    for (unsigned code : {65u, 66u})
        noEndCode.Put(code, 9);
    TCodePacker beyondNextFree;
    for (unsigned code : {65u, 66u, 300u, 67u, 257u}) // 259 is the next free slot
        beyondNextFree.Put(code, 9);

    struct Case
    {
        const char* name;
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"ISO 32000 example", Bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01}),
         "-----A---B"},
        {"clear code resets the table and adds nothing", clearInMiddle.Finish(), "ABABCDCD"},
        {"code defined by its own use", undefinedCode.Finish(), "AAAAAA"},
        {"missing end code stops where the data ends", noEndCode.Finish(), "AB"},
        {"code beyond the next free slot ends the data", beyondNextFree.Finish(), "AB"},
        {"empty input", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TPDFLZWDecompressor().Decompress(c.input, TPDFLZWParms{}), c.expected) << c.name;
}

// Output must stay linear in the input: each code writes at most one table string. Both
// streams below once grew every code's output by a byte, 1 GiB from a 69 KB stream.
TEST(LZW, DamagedCodesDoNotAmplify)
{
    // After one literal, every code names a slot beyond the next free one.
    TCodePacker runaway;
    runaway.Put(65, 9);
    for (int k = 0; k < 6000; ++k)
        runaway.Put(511, 9);

    // 3839 literals fill the table up to slot 4095 (each entry "AA"); then that slot is used
    // again and again without a clear code.
    TCodePacker fullTable;
    constexpr int Literals = 3839;
    constexpr int Repeats = 3000;
    for (int j = 0; j < Literals; ++j) {
        // With early change the width grows once slots 510, 1022 and 2046 are stored; code j
        // is read after slot 258 + j - 2 was stored.
        const int stored = 258 + j - 2;
        const unsigned width = 9u + (stored >= 510) + (stored >= 1022) + (stored >= 2046);
        fullTable.Put(65, width);
    }
    // Each repeat must add exactly two bytes, so 3000 repeats add 6000 bytes after the 3839
    // literals.
    for (int k = 0; k < Repeats; ++k)
        fullTable.Put(4095, 12);

    // The 1 GiB cap lies far above the expected output, so the length check, not the cap, decides
    // the result.
    const std::size_t cap = std::size_t{1} << 30;
    EXPECT_EQ(TPDFLZWDecompressor().Decompress(runaway.Finish(), TPDFLZWParms{}, cap), "A");
    const std::string decoded =
        TPDFLZWDecompressor().Decompress(fullTable.Finish(), TPDFLZWParms{}, cap);
    EXPECT_EQ(decoded, std::string(Literals + 2 * Repeats, 'A'));
}

TEST(LZW, RoundTripsThroughEveryCodeWidth)
{
    for (bool early : {true, false}) {
        for (int alphabet : {2, 7, 256}) {
            // 60000 bytes over 2, 7 or 256 symbols fill the table at different rates, and each run
            // is checked with and without early change.
            const std::string data = RandomBytes(60000, static_cast<unsigned>(alphabet), alphabet);
            const std::string encoded = EncodeLZW(data, early);
            EXPECT_EQ(TPDFLZWDecompressor(true, early).Decompress(encoded, TPDFLZWParms{}), data)
                << "early change " << early << ", alphabet " << alphabet;
        }
    }
}

TEST(LZW, PredictorAndCap)
{
    // Rows of three restart the running sum: 1, 1, 1 gives 1, 2, 3 and 5, 1, 1 gives 5, 6, 7.
    const std::string encoded = EncodeLZW(Bytes({1, 1, 1, 5, 1, 1}), true);
    EXPECT_EQ(TPDFLZWDecompressor().Decompress(encoded, TPDFLZWParms{2, 3, 8, 3}),
              Bytes({1, 2, 3, 5, 6, 7}));
    // Predictor 2 with Columns 0 or below leaves the data alone.
    EXPECT_EQ(TPDFLZWDecompressor().Decompress(encoded, TPDFLZWParms{2, 1, 8, 0}),
              Bytes({1, 1, 1, 5, 1, 1}));
    // A PNG predictor value is expected to leave LZW output unchanged.
    EXPECT_EQ(TPDFLZWDecompressor().Decompress(encoded, TPDFLZWParms{12, 1, 8, 2}),
              Bytes({1, 1, 1, 5, 1, 1}));

    const std::string long_ = EncodeLZW(std::string(100000, 'x'), true);
    // 100000 bytes pass a cap of exactly 100000, and one byte less gives empty output.
    EXPECT_EQ(TPDFLZWDecompressor().Decompress(long_, TPDFLZWParms{}, 100000).size(), 100000u);
    EXPECT_TRUE(TPDFLZWDecompressor().Decompress(long_, TPDFLZWParms{}, 99999).empty());
}

// A final group of n characters yields n - 1 bytes: "87cURDZ" is one full group of five plus two
// characters, so 4 + 1 = 5 bytes, and "87cUR8" gives 4 + 0.
TEST(ASCII85, DecodeTable)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"short final group", "87cURDZ~>", "Hello"},
        {"no end marker", "87cURDZ", ""},
        {"data after the end marker", "87cURDZ~>a", ""},
        {"z group", "z~>", std::string(4, '\0')},
        {"white space and line breaks", " 87cU\r\nRD\tZ ~>\n", "Hello"},
        {"one final character adds nothing", "87cUR8~>", "Hell"},
        {"value beyond 32 bits gives zeros", "uuuuu~>", std::string(4, '\0')},
        {"largest value", "s8W-!~>", Bytes({255, 255, 255, 255})},
        {"only the end marker", "~>", ""},
        {"z cannot end the data", "~>z", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeASCII85(c.input), c.expected) << c.name;
    // Two z groups give eight bytes, over a cap of seven, so the result is empty.
    EXPECT_TRUE(DecodeASCII85("zz~>", 7).empty());
}

TEST(ASCII85, EncodeRoundTripsAndWrapsLines)
{
    EXPECT_EQ(EncodeASCII85("Hello"), "87cURDZ~>");
    EXPECT_EQ(EncodeASCII85(std::string(4, '\0') + "\1"), "z!<~>");
    EXPECT_EQ(EncodeASCII85(""), "~>");
    // 301 bytes encode to well over 75 characters, so line wrapping is exercised; the short sizes
    // cover each partial final group.
    for (std::size_t size : {1u, 2u, 3u, 4u, 5u, 301u}) {
        const std::string data = RandomBytes(size, static_cast<unsigned>(size));
        const std::string text = EncodeASCII85(data);
        EXPECT_EQ(DecodeASCII85(text), data) << size;
        std::size_t lineStart = 0;
        for (std::size_t at = text.find("\r\n"); at != std::string::npos;
             at = text.find("\r\n", lineStart)) {
            EXPECT_LE(at - lineStart, 75u);
            lineStart = at + 2;
        }
    }
}

// White space inside the brackets is skipped and a lone final 6 is expected to give 0x60; a
// non-hex character gives one zero byte, and text without brackets gives nothing.
TEST(ASCIIHex, DecodesTokens)
{
    EXPECT_EQ(DecodeASCIIHex("<48656c6C6F>"), "Hello");
    EXPECT_EQ(DecodeASCIIHex("<4 8\n6>"), "H`");
    EXPECT_EQ(DecodeASCIIHex("<4G>"), std::string(1, '\0'));
    EXPECT_EQ(DecodeASCIIHex("4865"), "");
}

// Store parses the dictionary text and owns the stream made from it; Decode also checks that
// decoding leaves RawData as given.
class StreamDecodeTest : public ::testing::Test
{
protected:
    std::string Decode(const std::string& dictionaryText, const std::string& raw)
    {
        TPDFObject* parsed = Store.ParseObject(dictionaryText);
        EXPECT_NE(parsed->AsDictionary(), nullptr) << dictionaryText;
        TPDFStream* stream = Store.NewStream(parsed->AsDictionary(), raw);
        const std::string decoded = stream->GetDecodedData();
        EXPECT_EQ(stream->RawData, raw) << "the stream itself stays as it was";
        return decoded;
    }
    TPDFStructure Store;
};

// upRows are two rows of tag 2 and five bytes: Up over nothing gives 1 to 5, then each byte gains
// 1 for 2 to 6. xrefRows hold four columns: 1 0 0 9, then 9 + 7 = 16 in the last column.
TEST_F(StreamDecodeTest, FilterChains)
{
    const std::string text = SampleText();
    const std::string flate = DeflateData(text);
    const std::string upRows = Bytes({2, 1, 2, 3, 4, 5, 2, 1, 1, 1, 1, 1});
    const std::string xrefRows = Bytes({2, 1, 0, 0, 9, 2, 0, 0, 0, 7});
    const std::string lzw = EncodeLZW(text, false);
    struct Case
    {
        const char* name;
        std::string dictionary;
        std::string raw;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no filter", "<< /Length 3 >>", "abc", "abc"},
        {"ASCII85 then Flate", "<< /Filter [/ASCII85Decode /FlateDecode] >>", EncodeASCII85(flate),
         text},
        {"abbreviations with /DP Up predictor",
         "<< /Filter /Fl /DP << /Predictor 12 /Columns 5 >> >>", DeflateData(upRows),
         Bytes({1, 2, 3, 4, 5, 2, 3, 4, 5, 6})},
        {"xref stream rows of 4 plus tag",
         "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >> >>",
         DeflateData(xrefRows), Bytes({1, 0, 0, 9, 1, 0, 0, 16})},
        {"Predictor 1 only inflates",
         "<< /Filter /FlateDecode /DecodeParms << /Predictor 1 /Columns 7 >> >>", flate, text},
        {"predictor parameters that do not fit",
         "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 0 >> >>", flate, ""},
        {"ASCIIHex alone is not decoded", "<< /Filter /ASCIIHexDecode >>", "<414243>", "<414243>"},
        {"unknown filter passes inside a chain", "<< /Filter [/Crypt /FlateDecode] >>", flate,
         text},
        {"parameters array with a null first item",
         "<< /Filter [/A85 /Fl] /DecodeParms [null << /Predictor 12 /Columns 5 >>] >>",
         EncodeASCII85(DeflateData(upRows)), Bytes({1, 2, 3, 4, 5, 2, 3, 4, 5, 6})},
        {"LZW without early change", "<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >> >>",
         lzw, text},
        {"non-name items in the filter array are skipped", "<< /Filter [1 /FlateDecode] >>", flate,
         text},
        {"damaged Flate gives an empty stream", "<< /Filter /FlateDecode >>", "not zlib", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decode(c.dictionary, c.raw), c.expected) << c.name;

    std::string longChain = "<< /Filter [";
    for (int i = 0; i < 40; ++i)
        longChain += " /Unknown";
    // Forty unknown filters are expected to give an empty stream, while a single unknown one
    // inside a chain is passed over.
    EXPECT_EQ(Decode(longChain + "] >>", "abc"), "");
}

} // namespace
