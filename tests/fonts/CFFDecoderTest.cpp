/*
 * Tests the CFF glyph decoder by building small CFF programs in memory with the TCS charstring
 * builder and BuildCFF, loading them with LoadCFF and comparing outlines recorded as text by
 * TRecordingCanvas. SmallFont gives one font whose eleven glyphs each exercise one feature: width
 * operands, biased subroutine calls, hint masks, flex, endchar seac, and the limits on recursion,
 * stack depth and nested seacs. CIDFont gives a CID-keyed font whose FDSelect picks the local
 * subrs of one of two Font DICTs. The other tests cover FontMatrix scaling, predefined charsets
 * and encodings, an OpenType wrapper, truncated input, and an installed font when one is present.
 */
#include "Type1TestPrograms.h"

#include "type1/Type1Decoder.h"

#include <RecordingCanvas.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace vintrel;
using namespace vintrel::testfonts;

namespace {

// Type 2 operators used below.
constexpr int Hstemhm = 18, Hintmask = 19, Rmoveto = 21, Rlineto = 5, Endchar = 14, Callsubr = 10,
              Callgsubr = 29, Return = 11, Hflex = 34;

// Builds a charstring for a square with its corner at (x, y) and side size, drawn by three
// rlinetos; endchar closes the fourth side. With withWidth, a leading 500 makes three operands
// before rmoveto, and the first of them is read as the width.
TBytes Square(int x, int y, int size, bool withWidth)
{
    TCS cs;
    if (withWidth)
        cs.N({500});
    // For Square(100, 0, 300, true) the pen goes 100 0, 400 0, 400 300, 100 300.
    cs.N({x, y}).Op(Rmoveto).N({size, 0}).Op(Rlineto).N({0, size}).Op(Rlineto);
    cs.N({-size, 0}).Op(Rlineto).Op(Endchar);
    return cs.Bytes;
}

// Glyphs: .notdef, A (a square with a width), B (global and local subrs), C (hintmask after
// stems declared in a subr), D (hflex), Aacute (endchar seac), acute, E (endless recursion),
// F (stack overflow), G (seac of a seac), H (a seac).
TCFFFont SmallFont()
{
    // Glyphs are pushed in the order of the comment above, so their GIDs run from 0 (.notdef) to
    // 10 (H).
    TCFFFont font;
    font.DefaultWidth = 250;
    font.NominalWidth = 0;
    font.CharStrings.push_back(TCS().Op(Endchar).Bytes);
    font.CharStrings.push_back(Square(100, 0, 300, true));
    // B: an operand of -107 plus the bias of 107 calls subr 0 in each list. Global subr 0 moves to
    // 50 50, and local subr 0 draws three sides from there.
    font.CharStrings.push_back(
        TCS().N({-107}).Op(Callgsubr).N({-107}).Op(Callsubr).Op(Endchar).Bytes);
    // C: -106 calls local subr 1, which declares six stems. The eight operands before hintmask add
    // four more, so there are ten stems and the mask takes two bytes, 0xff 0xc0.
    font.CharStrings.push_back(TCS()
                                   .N({-106})
                                   .Op(Callsubr)
                                   .N({1, 2, 3, 4, 5, 6, 7, 8})
                                   .Op(Hintmask)
                                   .Raw({0xff, 0xc0})
                                   .N({10, 20})
                                   .Op(Rmoveto)
                                   .N({100, 0})
                                   .Op(Rlineto)
                                   .Op(Endchar)
                                   .Bytes);
    // D: hflex from the origin with dx 10 at each of its six steps and dy2 20. The second curve
    // undoes the rise, so it ends at 60 0.
    font.CharStrings.push_back(
        TCS().N({0, 0}).Op(Rmoveto).N({10, 10, 20, 10, 10, 10, 10}).Esc(Hflex).Op(Endchar).Bytes);
    // Aacute: endchar with four operands is a seac. The accent, code 194, is placed at 200 100 on
    // the base, code 65.
    font.CharStrings.push_back(TCS().N({200, 100, 65, 194}).Op(Endchar).Bytes);
    font.CharStrings.push_back(Square(0, 500, 50, false));
    // E calls local subr 2, and that subr calls itself without end.
    font.CharStrings.push_back(TCS().N({-105}).Op(Callsubr).Op(Endchar).Bytes);
    TCS overflow;
    // F pushes 49 operands, one more than the 48 the Type 2 argument stack holds.
    for (int i = 0; i < 49; ++i)
        overflow.N({1});
    font.CharStrings.push_back(overflow.Op(Rmoveto).Op(Endchar).Bytes);
    // G: its base, code 72, is H, which is itself a seac, so G nests one seac inside another.
    font.CharStrings.push_back(TCS().N({0, 0, 72, 194}).Op(Endchar).Bytes);
    font.CharStrings.push_back(TCS().N({0, 0, 65, 194}).Op(Endchar).Bytes);
    // The charset is format 0, followed by one big-endian two-byte SID for each glyph after
    // .notdef, in glyph order.
    font.Charset = {0};
    for (int sid : {34, 35, 36, 37, 171, 125, 38, 39, 40, 41}) {
        font.Charset.push_back(static_cast<std::uint8_t>(sid >> 8));
        font.Charset.push_back(static_cast<std::uint8_t>(sid & 0xff));
    }
    // Format 0 with a supplement: A at 65, B at 66, and B again at 200.
    font.Encoding = {0x80, 2, 65, 66, 1, 200, 0, 35};
    font.GlobalSubrs.push_back(TCS().N({50, 50}).Op(Rmoveto).Op(Return).Bytes);
    font.LocalSubrs.push_back(TCS()
                                  .N({100, 0})
                                  .Op(Rlineto)
                                  .N({0, 100})
                                  .Op(Rlineto)
                                  .N({-100, 0})
                                  .Op(Rlineto)
                                  .Op(Return)
                                  .Bytes);
    // Twelve operands make six hstemhm pairs. C relies on them to count its mask bytes.
    font.LocalSubrs.push_back(
        TCS().N({0, 10, 20, 10, 40, 10, 60, 10, 80, 10, 100, 10}).Op(Hstemhm).Op(Return).Bytes);
    // Local subr 2 calls -105 + 107 = 2, which is itself.
    font.LocalSubrs.push_back(TCS().N({-105}).Op(Callsubr).Op(Return).Bytes);
    return font;
}

// Draws one glyph with the identity matrix at the origin and returns the canvas text. When result
// is given, it receives DrawGlyph's return value.
std::string Draw(TPDFType1Decoder& decoder, std::string_view key, bool* result = nullptr)
{
    TRecordingCanvas canvas;
    const bool drawn = decoder.DrawGlyph(canvas, TPDFMatrix{}, key, 0, 0);
    if (result)
        *result = drawn;
    return canvas.Text();
}

TEST(CFFDecoder, ReadsNamesEncodingAndOutlines)
{
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadCFF(BuildCFF(SmallFont())));
    EXPECT_FALSE(decoder.IsCIDKeyed());
    // There are eleven glyphs, .notdef included.
    EXPECT_EQ(decoder.GlyphCount(), 11);
    EXPECT_EQ(decoder.GlyphName(5), "Aacute");
    EXPECT_EQ(decoder.BuiltInEncoding()[65], "A");
    EXPECT_EQ(decoder.BuiltInEncoding()[66], "B");
    EXPECT_EQ(decoder.BuiltInEncoding()[200], "B");
    // A code with no glyph in the encoding reads as an empty name.
    EXPECT_EQ(decoder.BuiltInEncoding()[67], "");
    // There is no FontMatrix in the Top DICT, so the scale is 1. The FontMatrix test gets 0.5 from
    // 0.0005, so the scale is measured against 1/1000.
    EXPECT_DOUBLE_EQ(decoder.GlyphScale(), 1.0);

    bool drawn = false;
    // A draws Square(100, 0, 300) unscaled, and ClosePath comes from endchar.
    EXPECT_EQ(Draw(decoder, "A", &drawn),
              "MoveTo 100 0\nLineTo 400 0\nLineTo 400 300\nLineTo 100 300\nClosePath\n");
    EXPECT_TRUE(drawn);
    // The width operand 500 is added to NominalWidth 0.
    EXPECT_DOUBLE_EQ(decoder.GlyphWidth("A"), 500);
    // Subroutine numbers are biased by 107; no width operand gives defaultWidthX.
    EXPECT_EQ(Draw(decoder, "B"),
              "MoveTo 50 50\nLineTo 150 50\nLineTo 150 150\nLineTo 50 150\nClosePath\n");
    EXPECT_DOUBLE_EQ(decoder.GlyphWidth("B"), 250);
    // Six stems from the subroutine and four before the mask make a two-byte mask.
    EXPECT_EQ(Draw(decoder, "C"), "MoveTo 10 20\nLineTo 110 20\nClosePath\n");
    // hflex ends at the starting height.
    const TPDFGenericShape* flex = decoder.GlyphShape("D");
    ASSERT_NE(flex, nullptr);
    // The commands are a move, two curves of the flex, and a close.
    ASSERT_EQ(flex->Count(), 4u);
    EXPECT_EQ(flex->Commands()[2].Points[2], (TPDFPoint{60, 0}));
    // A key the program lacks.
    EXPECT_EQ(decoder.GlyphShape("Z"), nullptr);
    // A missing key makes DrawGlyph return false.
    EXPECT_FALSE(decoder.DrawGlyph(*std::make_unique<TRecordingCanvas>(), {}, "Z", 0, 0));
    // GID keys are glyph indexes.
    EXPECT_EQ(Draw(decoder, "GID:1"), Draw(decoder, "A"));
}

TEST(CFFDecoder, EndcharSeacDrawsBaseAndAccent)
{
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadCFF(BuildCFF(SmallFont())));
    // The base A is drawn first. Then acute, Square(0, 500, 50), is shifted by 200 100 and starts
    // at 200 600.
    EXPECT_EQ(Draw(decoder, "Aacute"),
              "MoveTo 100 0\nLineTo 400 0\nLineTo 400 300\nLineTo 100 300\nClosePath\n"
              "MoveTo 200 600\nLineTo 250 600\nLineTo 250 650\nLineTo 200 650\nClosePath\n");
}

TEST(CFFDecoder, GlyphsOverALimitDrawEmpty)
{
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadCFF(BuildCFF(SmallFont())));
    // E recurses, F overflows the stack and G nests seacs. Each draws nothing and reports false.
    for (const char* key : {"E", "F", "G"}) {
        bool drawn = true;
        EXPECT_EQ(Draw(decoder, key, &drawn), "") << key;
        EXPECT_FALSE(drawn) << key;
        // The glyph's shape still exists but is empty, so lookup succeeds even when interpretation
        // stops.
        ASSERT_NE(decoder.GlyphShape(key), nullptr);
    }
    // The seac itself, one level deep, still draws.
    EXPECT_NE(Draw(decoder, "H"), "");
}

TEST(CFFDecoder, RollWithACountBelowOneRollsNothing)
{
    // 10 20 0.5 1 roll: the count 0.5 is no whole element (it divided by zero); the two
    // operands go and the move keeps 10 20.
    constexpr int Roll = 30;
    TCFFFont font = SmallFont();
    // The Raw bytes are a 16.16 fixed-point number (operator 255), here the roll count 0.5.
    font.CharStrings[1] = TCS()
                              .N({10, 20})
                              .Raw({255, 0, 0, 0x80, 0})
                              .N({1})
                              .Esc(Roll)
                              .Op(Rmoveto)
                              .N({5, 0})
                              .Op(Rlineto)
                              .Op(Endchar)
                              .Bytes;
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadCFF(BuildCFF(font)));
    // The first 26 characters hold exactly the move and the first line.
    EXPECT_EQ(Draw(decoder, "A").substr(0, 26), "MoveTo 10 20\nLineTo 15 20\n");
}

TEST(CFFDecoder, FontMatrixScalesTheOutlineOnly)
{
    TCFFFont font = SmallFont();
    // FontMatrix [0.0005 0 0 0.0005 0 0] as reals and integers.
    const TBytes half = {30, 0x0a, 0x00, 0x05, 0xff};
    // Entries 0 and 3 are the real 0.0005. The others are the one-byte integer 139, which encodes
    // 0.
    for (int i = 0; i < 6; ++i) {
        if (i == 0 || i == 3)
            font.ExtraTop.insert(font.ExtraTop.end(), half.begin(), half.end());
        else
            font.ExtraTop.push_back(139);
    }
    // 12 7 is the two-byte FontMatrix operator that ends the six operands.
    font.ExtraTop.push_back(12);
    font.ExtraTop.push_back(7);
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadCFF(BuildCFF(font)));
    EXPECT_DOUBLE_EQ(decoder.GlyphScale(), 0.5);
    // The width scales with the outline: 500 × 0.5 = 250.
    EXPECT_DOUBLE_EQ(decoder.GlyphWidth("A"), 250);
    // Pen offset and rise are placed after the scaled outline, then the matrix applies.
    TRecordingCanvas canvas;
    // The output shows 10 added to x and 5 to y after scaling, then the matrix of 2: MoveTo (50 +
    // 10)·2 = 120, (0 + 5)·2 = 10. LineTo (200 + 10)·2 = 420, (150 + 5)·2 = 310.
    decoder.DrawGlyph(canvas, SetMatrix(2, 0, 0, 2, 0, 0), "A", 5, 10);
    ASSERT_FALSE(canvas.Lines.empty());
    EXPECT_EQ(canvas.Lines[0], "MoveTo 120 10");
    EXPECT_EQ(canvas.Lines[2], "LineTo 420 310");
}

TEST(CFFDecoder, PredefinedCharsetsAndEncodings)
{
    struct TCase
    {
        int CharsetID, EncodingID, Glyphs, Glyph;
        const char* Name;
        int Code;
        const char* Encoded;
    };
    // ISOAdobe and Standard; Expert (166 glyphs) and the Expert encoding; Expert Subset (87).
    const TCase cases[] = {{0, 0, 229, 228, "zcaron", 65, "A"},
                           {1, 1, 166, 165, "Ydieresissmall", 97, "Asmall"},
                           {2, 1, 87, 86, "commainferior", 33, "exclamsmall"}};
    for (const TCase& c : cases) {
        TCFFFont font;
        font.CharsetID = c.CharsetID;
        font.EncodingID = c.EncodingID;
        // Each font gets as many empty glyphs as its predefined charset names, so the last GID has
        // the charset's last name.
        for (int g = 0; g < c.Glyphs; ++g)
            font.CharStrings.push_back(TCS().Op(Endchar).Bytes);
        TPDFType1Decoder decoder;
        ASSERT_TRUE(decoder.LoadCFF(BuildCFF(font))) << c.CharsetID;
        EXPECT_EQ(decoder.GlyphName(c.Glyph), c.Name) << c.CharsetID;
        EXPECT_EQ(decoder.GlyphName(1), "space") << c.CharsetID;
        EXPECT_EQ(decoder.BuiltInEncoding()[static_cast<std::size_t>(c.Code)], c.Encoded);
        // Code 1 is unassigned in each predefined encoding.
        EXPECT_EQ(decoder.BuiltInEncoding()[1], "");
    }
}

TCFFFont CIDFont()
{
    TCFFFont font;
    font.CID = true;
    font.Strings = {"Adobe", "Identity"};
    // ROS (operator 12 30) with SIDs 391 and 392, the first two strings after the standard ones,
    // here Adobe and Identity, and supplement 0.
    DictEntry(font.ExtraTop, {391, 392, 0}, 1230);
    font.CharStrings.push_back(TCS().Op(Endchar).Bytes);
    // Both glyphs call subr 0, but each reaches the local subrs of the FD that FDSelect gives it.
    font.CharStrings.push_back(TCS().N({-107}).Op(Callsubr).Op(Endchar).Bytes);
    font.CharStrings.push_back(TCS().N({-107}).Op(Callsubr).Op(Endchar).Bytes);
    // Format 2: CIDs 100 and 200.
    font.Charset = {2, 0, 100, 0, 0, 0, 200, 0, 0};
    // Format 3: glyphs 0-1 in FD 0, glyph 2 in FD 1.
    font.FDSelect = {3, 0, 2, 0, 0, 0, 0, 2, 1, 0, 3};
    // FD 0's subr draws from the origin and FD 1's from x 500, so the output shows which FD was
    // used.
    font.FDLocalSubrs = {{TCS().N({0, 0}).Op(Rmoveto).N({10, 0}).Op(Rlineto).Op(Return).Bytes},
                         {TCS().N({500, 0}).Op(Rmoveto).N({10, 0}).Op(Rlineto).Op(Return).Bytes}};
    return font;
}

TEST(CFFDecoder, CIDKeyedFontsChooseLocalSubrsByFDSelect)
{
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadCFF(BuildCFF(CIDFont())));
    EXPECT_TRUE(decoder.IsCIDKeyed());
    EXPECT_EQ(decoder.GlyphName(2), "CID:200");
    EXPECT_EQ(Draw(decoder, "CID:100"), "MoveTo 0 0\nLineTo 10 0\nClosePath\n");
    EXPECT_EQ(Draw(decoder, "CID:200"), "MoveTo 500 0\nLineTo 510 0\nClosePath\n");
    // A GID key falls back to the CID of the same number.
    EXPECT_EQ(Draw(decoder, "GID:200"), Draw(decoder, "CID:200"));
    // GID 2 exists, but no glyph has CID 2.
    EXPECT_FALSE(decoder.HasGlyph("CID:2"));
    // Trailing characters make the whole key unknown.
    EXPECT_FALSE(decoder.HasGlyph("CID:100x"));
}

TEST(CFFDecoder, FontDictMatricesScaleTheirGlyphs)
{
    // [a 0 0 a 0 0] from the DICT bytes of a.
    auto matrix = [](const TBytes& a) {
        TBytes out = a;
        out.insert(out.end(), {139, 139});
        out.insert(out.end(), a.begin(), a.end());
        out.insert(out.end(), {139, 139, 12, 7});
        return out;
    };
    const TBytes half = {30, 0x0a, 0x00, 0x05, 0xff}; // 0.0005
    const TBytes milli = {30, 0x0a, 0x00, 0x1f};      // 0.001
    // The one-byte integer 140 encodes 1.
    const TBytes one = {140};
    struct TCase
    {
        const char* Name;
        TBytes Top;
        const char* FD0Glyph;
    };
    // Font DICT 1 says 0.0005; Font DICT 0 says nothing and keeps the Top DICT's scale. The
    // usual 1/1000 in the Top DICT does not multiply a Font DICT's own matrix.
    const TCase cases[] = {
        {"no Top DICT matrix", {}, "MoveTo 0 0\nLineTo 10 0\nClosePath\n"},
        {"Top DICT 1/1000", matrix(milli), "MoveTo 0 0\nLineTo 10 0\nClosePath\n"},
        {"Top DICT identity", matrix(one), "MoveTo 0 0\nLineTo 10000 0\nClosePath\n"}};
    for (const TCase& c : cases) {
        TCFFFont font = CIDFont();
        font.ExtraTop.insert(font.ExtraTop.end(), c.Top.begin(), c.Top.end());
        font.FDExtra = {{}, matrix(half)};
        TPDFType1Decoder decoder;
        ASSERT_TRUE(decoder.LoadCFF(BuildCFF(font))) << c.Name;
        EXPECT_EQ(Draw(decoder, "CID:100"), c.FD0Glyph) << c.Name;
        // FD 1's 0.0005 halves its glyph, 500 → 250 and 10 → 5, whatever the Top DICT holds.
        EXPECT_EQ(Draw(decoder, "CID:200"), "MoveTo 250 0\nLineTo 255 0\nClosePath\n") << c.Name;
    }
}

TEST(CFFDecoder, OpenTypeWrapperAndDamage)
{
    const TBytes cff = BuildCFF(SmallFont());
    // The 12-byte sfnt header ('OTTO', one table) is followed by one 16-byte table record for 'CFF
    // ' with checksum 0. The table starts at offset 12 + 16 = 28.
    TBytes otf = {'O', 'T', 'T', 'O', 0, 1, 0, 16, 0, 0, 0, 0,
                  'C', 'F', 'F', ' ', 0, 0, 0, 0,  0, 0, 0, 28};
    // The table length is appended big-endian.
    for (int s = 24; s >= 0; s -= 8)
        otf.push_back(static_cast<std::uint8_t>(cff.size() >> s));
    otf.insert(otf.end(), cff.begin(), cff.end());
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadCFF(otf));
    EXPECT_NE(Draw(decoder, "A"), "");

    // An OpenType program without the table, and cut or garbled programs, read nothing or
    // read what they can without failing.
    otf[12] = 'X';
    EXPECT_FALSE(decoder.LoadCFF(otf));
    EXPECT_FALSE(decoder.LoadCFF(TBytes{1, 0, 4}));
    // Each prefix a multiple of 7 bytes long is loaded, and every glyph it reports is interpreted.
    // The results are ignored, so the loop checks only that damaged input completes.
    for (std::size_t cut = 0; cut < cff.size(); cut += 7) {
        TBytes part(cff.begin(), cff.begin() + static_cast<std::ptrdiff_t>(cut));
        decoder.LoadCFF(part);
        for (int g = 0; g < decoder.GlyphCount(); ++g)
            decoder.GlyphShape(decoder.GlyphName(g));
    }
}

TBytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes. A missing or unreadable file gives an empty buffer.
    return TBytes(std::istreambuf_iterator<char>(in), {});
}

TEST(CFFDecoder, InstalledOpenTypeFont)
{
    const std::filesystem::path path =
        "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "font not installed";
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadCFF(ReadFile(path)));
    EXPECT_EQ(decoder.BuiltInEncoding()[65], "A");
    const TPDFGenericShape* shape = decoder.GlyphShape("A");
    ASSERT_NE(shape, nullptr);
    // The font's metrics file gives "A" the box 17 0 653 729 and the width 667.
    const TBounds b = ShapeBounds(*shape);
    EXPECT_NEAR(b.XMin, 17, 1);
    EXPECT_NEAR(b.YMin, 0, 1);
    EXPECT_NEAR(b.XMax, 653, 1);
    EXPECT_NEAR(b.YMax, 729, 1);
    EXPECT_NEAR(decoder.GlyphWidth("A"), 667, 0.5);
    // Every glyph of the font interprets within the limits.
    int empty = 0;
    // Counts glyphs whose drawing reports false; a glyph stopped by a limit would count here.
    for (int g = 0; g < decoder.GlyphCount(); ++g) {
        bool drawn = false;
        Draw(decoder, decoder.GlyphName(g), &drawn);
        empty += drawn ? 0 : 1;
    }
    EXPECT_EQ(empty, 0);
}

} // namespace
