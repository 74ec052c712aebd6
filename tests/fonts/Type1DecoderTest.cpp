/*
 * Tests the Type 1 font decoder on a small font program built in memory. The program has a
 * cleartext part, an eexec-encrypted private part whose Subrs and CharStrings are each
 * charstring-encrypted, and a trailer of zeros. BinaryProgram puts Cleartext, PrivatePart and
 * Trailer together and records the three section lengths that the tests pass to LoadType1. PFB and
 * HexProgram repackage the same bytes as segments and as hex. Draw renders one glyph on a
 * recording canvas so that an outline can be compared as text. The last test compares an installed
 * Type 1 face with its CFF edition and is skipped when the font files are absent.
 */
#include "Type1TestPrograms.h"

#include "type1/Type1Decoder.h"

#include <RecordingCanvas.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

using namespace vintrel;
using namespace vintrel::testfonts;

namespace {

// Type 1 charstring operator codes. Div, Callothersubr, Pop, Setcurrentpoint and Seac are escaped
// codes and are written through Esc, which puts byte 12 in front; the others go through Op.
constexpr int Hsbw = 13, Rmoveto = 21, Rlineto = 5, Closepath = 9, Endchar = 14, Callsubr = 10,
              Return = 11, Seac = 6, Div = 12, Callothersubr = 16, Pop = 17, Setcurrentpoint = 33;

// Charstring builder in Type 1 mode, so numbers past the two-byte range take the five-byte form
// that starts with 255 instead of the Type 2 form 28.
TCS T1()
{
    TCS cs;
    cs.Type1 = true;
    return cs;
}

void Append(TBytes& out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
}

// "<length> -| <encrypted charstring>" as the program writes it.
void AppendCharstring(TBytes& out, const TBytes& plain)
{
    // 4330 is the charstring key, and the 4 lead bytes match the /lenIV 4 set in PrivatePart; the
    // written length includes those lead bytes.
    const TBytes data = Encrypt(plain, 4330, 4);
    Append(out, std::to_string(data.size()) + " -| ");
    out.insert(out.end(), data.begin(), data.end());
}

const char* const Cleartext = "%!PS-AdobeFont-1.0: Test 001.000\n"
                              "% a comment (with a parenthesis\n"
                              "11 dict begin\n"
                              "/FontInfo 2 dict dup begin\n"
                              "/version (001.000) readonly def\n"
                              "/Notice (a (nested) string) readonly def\n"
                              "end readonly def\n"
                              "/FontName /Test def\n"
                              "/FontBBox {-10 -20 900 800} readonly def\n"
                              "/Encoding 256 array\n"
                              "0 1 255 {1 index exch /.notdef put} for\n"
                              "dup 65 /A put\n"
                              "dup 66 /B put\n"
                              "readonly def\n"
                              "currentdict end\n"
                              "currentfile eexec\n";

// The private part: "-|", "|-" and "|" procedures, Subrs 4 and 5 written in swapped order.
TBytes PrivatePart()
{
    TBytes out;
    // -| reads the binary charstring that follows it, |- defines it and | stores a Subrs entry;
    // each subr below ends with | and each glyph with |-.
    Append(out, "dup /Private 8 dict dup begin\n"
                "/-|{string currentfile exch readstring pop}executeonly def\n"
                "/|-{noaccess def}executeonly def\n"
                "/|{noaccess put}executeonly def\n"
                "/lenIV 4 def\n"
                "/MinFeature{16 16}|-\n"
                "/Subrs 7 array\n");
    // Subr 1 starts a flex and Subr 2 adds a flex point. Subr 0 ends the flex with othersubr 0 on
    // three arguments, then two pops feed setcurrentpoint. Subr 3 only returns and Subr 6 calls
    // itself.
    const std::vector<std::pair<int, TBytes>> subrs = {
        {0,
         T1().N({3, 0}).Esc(Callothersubr).Esc(Pop).Esc(Pop).Esc(Setcurrentpoint).Op(Return).Bytes},
        {1, T1().N({0, 1}).Esc(Callothersubr).Op(Return).Bytes},
        {2, T1().N({0, 2}).Esc(Callothersubr).Op(Return).Bytes},
        {3, T1().Op(Return).Bytes},
        {5, T1().N({10, 10}).Op(Rmoveto).N({100, 0}).Op(Rlineto).Op(Return).Bytes},
        {4, T1().N({10, 10}).Op(Rmoveto).N({0, 100}).Op(Rlineto).Op(Return).Bytes},
        {6, T1().N({6}).Op(Callsubr).Op(Return).Bytes},
    };
    for (const auto& [index, plain] : subrs) {
        Append(out, "dup " + std::to_string(index) + " ");
        AppendCharstring(out, plain);
        Append(out, " |\n");
    }
    Append(out, "|-\n2 index /CharStrings 10 dict dup begin\n");
    // Glyph C draws a flex. From (0,0) the first rmoveto gives the reference point (10,0), and the
    // next six add up to (20,20), (30,20), (40,0), (50,-20), (60,-20) and (70,0). Subr 2 records
    // each point, which yields two curves.
    TCS flex = T1().N({0, 500}).Op(Hsbw).N({0, 0}).Op(Rmoveto).N({1}).Op(Callsubr);
    for (auto [dx, dy] :
         {std::pair{10, 0}, {10, 20}, {10, 0}, {10, -20}, {10, -20}, {10, 0}, {10, 20}})
        flex.N({dx, dy}).Op(Rmoveto).N({2}).Op(Callsubr);
    // 50 is the flex depth and 70 0 the end point handed to othersubr 0 through Subr 0; its pops
    // set the current point, so the rlineto goes from (70,0) to (70,50).
    flex.N({50, 70, 0, 0}).Op(Callsubr).N({0, 50}).Op(Rlineto).Op(Closepath).Op(Endchar);
    TCS overflow = T1();
    // 25 operands with no operator between them, more than the decoder allows, so the tests expect
    // glyph H to draw nothing.
    for (int i = 0; i < 25; ++i)
        overflow.N({1});
    // Eleven glyphs, the count GlyphCount must report. The seac codes 65 and 194 resolve through
    // StandardEncoding to A and acute, although the font's own Encoding maps only 65 and 66. E's
    // base code 70 names F, which is itself a seac.
    const std::vector<std::pair<std::string, TBytes>> glyphs = {
        {".notdef", T1().N({0, 250}).Op(Hsbw).Op(Endchar).Bytes},
        {"A", T1().N({20, 600})
                  .Op(Hsbw)
                  .N({0, 0})
                  .Op(Rmoveto)
                  .N({300, 0})
                  .Op(Rlineto)
                  .N({0, 300})
                  .Op(Rlineto)
                  .N({-300, 0})
                  .Op(Rlineto)
                  .Op(Closepath)
                  .Op(Endchar)
                  .Bytes},
        {"B", T1().N({0, 500}).Op(Hsbw).N({4}).Op(Callsubr).Op(Endchar).Bytes},
        {"acute", T1().N({30, 300})
                      .Op(Hsbw)
                      .N({0, 500})
                      .Op(Rmoveto)
                      .N({50, 0})
                      .Op(Rlineto)
                      .N({0, 50})
                      .Op(Rlineto)
                      .Op(Closepath)
                      .Op(Endchar)
                      .Bytes},
        {"Aacute", T1().N({20, 600}).Op(Hsbw).N({30, 200, 100, 65, 194}).Esc(Seac).Bytes},
        {"C", flex.Bytes},
        {"D", T1().N({0, 500})
                  .Op(Hsbw)
                  .N({0, 0})
                  .Op(Rmoveto)
                  .N({300, 2})
                  .Esc(Div)
                  .N({0})
                  .Op(Rlineto)
                  .Op(Endchar)
                  .Bytes},
        {"F", T1().N({0, 500}).Op(Hsbw).N({0, 0, 0, 65, 194}).Esc(Seac).Bytes},
        {"E", T1().N({0, 500}).Op(Hsbw).N({0, 0, 0, 70, 194}).Esc(Seac).Bytes},
        {"G", T1().N({0, 500}).Op(Hsbw).N({6}).Op(Callsubr).Op(Endchar).Bytes},
        {"H", overflow.Op(Endchar).Bytes},
    };
    for (const auto& [name, plain] : glyphs) {
        Append(out, "/" + name + " ");
        AppendCharstring(out, plain);
        Append(out, " |-\n");
    }
    // Closes Private and the font dictionary; closefile then ends the encrypted section, and the
    // cleartext trailer follows.
    Append(out, "end\nend\nreadonly put\nnoaccess put\ndup/FontName get exch definefont pop\n"
                "mark currentfile closefile\n");
    return out;
}

// 512 zeros and cleartomark make up the trailer after the encrypted section.
const std::string Trailer = std::string(512, '0') + "\ncleartomark\n";

struct TProgram
{
    TBytes Data;
    // Byte counts of the cleartext, the encrypted section and the trailer, in the order LoadType1
    // takes them.
    std::int64_t Length1 = 0, Length2 = 0, Length3 = 0;
};

TProgram BinaryProgram()
{
    TProgram p;
    Append(p.Data, Cleartext);
    p.Length1 = static_cast<std::int64_t>(p.Data.size());
    // 55665 is the eexec key; four encrypted zero bytes lead the section, as with the charstrings.
    const TBytes encrypted = Encrypt(PrivatePart(), 55665, 4);
    p.Data.insert(p.Data.end(), encrypted.begin(), encrypted.end());
    p.Length2 = static_cast<std::int64_t>(encrypted.size());
    Append(p.Data, Trailer);
    p.Length3 = static_cast<std::int64_t>(Trailer.size());
    return p;
}

// Draws key at the origin with an identity matrix and returns the canvas commands, one per line;
// when result is given, it receives DrawGlyph's return value.
std::string Draw(TPDFType1Decoder& decoder, std::string_view key, bool* result = nullptr)
{
    TRecordingCanvas canvas;
    const bool drawn = decoder.DrawGlyph(canvas, TPDFMatrix{}, key, 0, 0);
    if (result)
        *result = drawn;
    return canvas.Text();
}

TEST(Type1Decoder, ReadsCleartextAndCharstrings)
{
    const TProgram p = BinaryProgram();
    TPDFType1Decoder decoder;
    EXPECT_TRUE(decoder.LoadType1(p.Data, p.Length1, p.Length2, p.Length3));
    EXPECT_EQ(decoder.GlyphCount(), 11);
    EXPECT_DOUBLE_EQ(decoder.GlyphScale(), 1.0);
    EXPECT_EQ(decoder.FontBBox(), (std::array<double, 4>{-10, -20, 900, 800}));
    // The Encoding array replaces StandardEncoding as a whole.
    EXPECT_EQ(decoder.BuiltInEncoding()[65], "A");
    EXPECT_EQ(decoder.BuiltInEncoding()[66], "B");
    EXPECT_EQ(decoder.BuiltInEncoding()[67], "");

    bool drawn = false;
    // hsbw 20 600 places the start at the side bearing (20,0); the three rlinetos then reach
    // (320,0), (320,300) and (20,300).
    EXPECT_EQ(Draw(decoder, "A", &drawn),
              "MoveTo 20 0\nLineTo 320 0\nLineTo 320 300\nLineTo 20 300\nClosePath\n");
    EXPECT_TRUE(drawn);
    EXPECT_DOUBLE_EQ(decoder.GlyphWidth("A"), 600);
    // Subrs are numbered in the order they are written: 4 is the one written as "dup 5".
    EXPECT_EQ(Draw(decoder, "B"), "MoveTo 10 10\nLineTo 110 10\nClosePath\n");
    // The accent is placed at (adx + the base's side bearing, ady).
    EXPECT_EQ(Draw(decoder, "Aacute"),
              "MoveTo 20 0\nLineTo 320 0\nLineTo 320 300\nLineTo 20 300\nClosePath\n"
              "MoveTo 220 600\nLineTo 270 600\nLineTo 270 650\nClosePath\n");
    // The width comes from Aacute's own hsbw. In the outline, the accent starts at x 220, which is
    // adx 200 plus A's side bearing 20, and at y 600, which is ady 100 plus acute's rmoveto 500.
    EXPECT_DOUBLE_EQ(decoder.GlyphWidth("Aacute"), 600);
    // Flex through othersubrs 1, 2 and 0; setcurrentpoint takes the end point from the pops.
    EXPECT_EQ(Draw(decoder, "C"), "MoveTo 0 0\nCurveTo 20 20 30 20 40 0\n"
                                  "CurveTo 50 -20 60 -20 70 0\nLineTo 70 50\nClosePath\n");
    // 300 2 div leaves 150 as the rlineto dx, so D ends at (150,0); the path is closed at endchar
    // even though the charstring has no closepath.
    EXPECT_EQ(Draw(decoder, "D"), "MoveTo 0 0\nLineTo 150 0\nClosePath\n");
}

TEST(Type1Decoder, GlyphsOverALimitDrawEmpty)
{
    const TProgram p = BinaryProgram();
    TPDFType1Decoder decoder;
    decoder.LoadType1(p.Data, p.Length1, p.Length2, p.Length3);
    // E: a seac whose base is a seac; G: endless subroutine recursion; H: 25 operands.
    for (const char* key : {"E", "G", "H"}) {
        // Starts as true, so the check shows that DrawGlyph itself reported the failure.
        bool drawn = true;
        EXPECT_EQ(Draw(decoder, key, &drawn), "") << key;
        EXPECT_FALSE(drawn) << key;
    }
    // F is a seac on base code 65 (A), so it draws, while E's base names F.
    EXPECT_NE(Draw(decoder, "F"), "");
    EXPECT_FALSE(decoder.HasGlyph("Z"));
    // Keys are glyph names; a GID: key finds nothing in this font.
    EXPECT_FALSE(decoder.HasGlyph("GID:1"));
}

TBytes PFB(const TProgram& p)
{
    TBytes out;
    // Each segment is 0x80, the type (1 text, 2 binary) and a four-byte length with the least
    // significant byte first, followed by the data.
    auto segment = [&](int type, std::size_t from, std::size_t length) {
        out.push_back(0x80);
        out.push_back(static_cast<std::uint8_t>(type));
        for (int s = 0; s < 32; s += 8)
            out.push_back(static_cast<std::uint8_t>(length >> s));
        out.insert(out.end(), p.Data.begin() + static_cast<std::ptrdiff_t>(from),
                   p.Data.begin() + static_cast<std::ptrdiff_t>(from + length));
    };
    const auto l1 = static_cast<std::size_t>(p.Length1), l2 = static_cast<std::size_t>(p.Length2);
    segment(1, 0, l1);
    segment(2, l1, l2);
    segment(1, l1 + l2, static_cast<std::size_t>(p.Length3));
    // 0x80 3 marks the end of the file.
    out.push_back(0x80);
    out.push_back(3);
    return out;
}

TProgram HexProgram()
{
    const TProgram binary = BinaryProgram();
    TProgram p;
    // Keeps the cleartext as it is and writes each encrypted byte as two lowercase hex digits,
    // with a newline after every 32 bytes; no trailer is written and Length3 stays 0.
    p.Data.assign(binary.Data.begin(), binary.Data.begin() + binary.Length1);
    p.Length1 = binary.Length1;
    const char* digits = "0123456789abcdef";
    for (std::int64_t i = 0; i < binary.Length2; ++i) {
        const std::uint8_t b = binary.Data[static_cast<std::size_t>(binary.Length1 + i)];
        p.Data.push_back(static_cast<std::uint8_t>(digits[b >> 4]));
        p.Data.push_back(static_cast<std::uint8_t>(digits[b & 15]));
        if (i % 32 == 31)
            p.Data.push_back('\n');
    }
    // Length2 counts the digits and newlines, so it is a little over twice the binary length.
    p.Length2 = static_cast<std::int64_t>(p.Data.size()) - p.Length1;
    return p;
}

TEST(Type1Decoder, ProgramFormsAndLengths)
{
    const TProgram binary = BinaryProgram();
    TPDFType1Decoder reference;
    reference.LoadType1(binary.Data, binary.Length1, binary.Length2, binary.Length3);
    const std::string expected = Draw(reference, "Aacute");

    const TProgram hex = HexProgram();
    struct TCase
    {
        const char* Name;
        TBytes Data;
        std::int64_t L1, L2, L3;
        bool Consistent;
    };
    // Consistent is the value LoadType1 must return; only the hex case gives lengths that fit its
    // data. Every case must still draw Aacute like the reference and read the Encoding.
    const std::vector<TCase> cases = {
        {"pfb segments", PFB(binary), 0, 0, 0, false},
        {"hex eexec", hex.Data, hex.Length1, hex.Length2, 0, true},
        {"no lengths", binary.Data, 0, 0, 0, false},
        {"length1 short of eexec", binary.Data, binary.Length1 - 20, binary.Length2 + 20, 0, false},
        {"lengths past the end", binary.Data, binary.Length1, binary.Length2 * 4, 0, false},
    };
    for (const TCase& c : cases) {
        TPDFType1Decoder decoder;
        EXPECT_EQ(decoder.LoadType1(c.Data, c.L1, c.L2, c.L3), c.Consistent) << c.Name;
        EXPECT_EQ(Draw(decoder, "Aacute"), expected) << c.Name;
        EXPECT_EQ(decoder.BuiltInEncoding()[66], "B") << c.Name;
    }
}

TEST(Type1Decoder, DamagedProgramsReadWhatTheyCan)
{
    const TProgram p = BinaryProgram();
    TPDFType1Decoder decoder;
    // Loads each prefix, cut every 13 bytes starting from an empty one, into the same decoder with
    // the full lengths. Nothing is asserted: the loop only has to run through every listed glyph.
    for (std::size_t cut = 0; cut < p.Data.size(); cut += 13) {
        const TBytes part(p.Data.begin(), p.Data.begin() + static_cast<std::ptrdiff_t>(cut));
        decoder.LoadType1(part, p.Length1, p.Length2, p.Length3);
        for (int g = 0; g < decoder.GlyphCount(); ++g)
            decoder.GlyphShape(decoder.GlyphName(g));
    }
    // Cleartext that does not parse keeps StandardEncoding.
    TBytes garbled = p.Data;
    // Breaks only the start of the cleartext, so A must still draw from the charstrings.
    garbled[0] = '>';
    garbled[1] = '>';
    decoder.LoadType1(garbled, p.Length1, p.Length2, p.Length3);
    EXPECT_NE(Draw(decoder, "A"), "");
}

TBytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that could not be opened yields an empty vector.
    return TBytes(std::istreambuf_iterator<char>(in), {});
}

// The Type 1 and the OpenType/CFF edition of one installed face: "A" matches its metrics
// file, every glyph draws, and the two editions agree on names and outline bounds (which
// also checks the CFF standard strings the face uses).
TEST(Type1Decoder, InstalledFaceAgreesWithItsCFFEdition)
{
    const std::filesystem::path t1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
    const std::filesystem::path otf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    if (!std::filesystem::exists(t1) || !std::filesystem::exists(otf))
        GTEST_SKIP() << "fonts not installed";
    TPDFType1Decoder type1, cff;
    // With zero lengths, the decoder must find the sections in the file itself.
    type1.LoadType1(ReadFile(t1), 0, 0, 0);
    ASSERT_TRUE(cff.LoadCFF(ReadFile(otf)));
    ASSERT_GT(type1.GlyphCount(), 300);
    EXPECT_EQ(type1.BuiltInEncoding()[65], "A");
    // ShapeBounds uses only the end points of the commands; the values are checked within one
    // unit.
    const TBounds a = ShapeBounds(*type1.GlyphShape("A"));
    EXPECT_NEAR(a.XMin, 17, 1);
    EXPECT_NEAR(a.XMax, 653, 1);
    EXPECT_NEAR(a.YMax, 729, 1);
    EXPECT_NEAR(type1.GlyphWidth("A"), 667, 0.5);

    int compared = 0;
    for (int g = 0; g < cff.GlyphCount(); ++g) {
        const std::string_view name = cff.GlyphName(g);
        ASSERT_TRUE(type1.HasGlyph(name)) << name;
        bool drawn = false;
        Draw(type1, name, &drawn);
        EXPECT_TRUE(drawn) << name;
        const TBounds x = ShapeBounds(*type1.GlyphShape(name));
        const TBounds y = ShapeBounds(*cff.GlyphShape(name));
        // Glyphs without commands must be empty in both editions and are left out of the bounds
        // comparison.
        if (x.Commands == 0 || y.Commands == 0) {
            EXPECT_EQ(x.Commands == 0, y.Commands == 0) << name;
            continue;
        }
        EXPECT_NEAR(x.XMin, y.XMin, 1.5) << name;
        EXPECT_NEAR(x.YMax, y.YMax, 1.5) << name;
        EXPECT_NEAR(type1.GlyphWidth(name), cff.GlyphWidth(name), 1) << name;
        ++compared;
    }
    // Requires that more than 300 glyphs had outlines in both editions.
    EXPECT_GT(compared, 300);
}

} // namespace
