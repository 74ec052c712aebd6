/*
 * Checks the base-encoding name tables and the glyph-name lookups against fixed cases. Each
 * parameterized case indexes one encoding's table by code and compares the glyph name found there.
 * Separate tests map encoding names to the enum, glyph names to Windows-1252 and UTF-16 text, and
 * glyph names to and from Unicode code points. The PrintTo overloads give each case a short label
 * in gtest output.
 */
#include "tables/Encodings.h"
#include "tables/GlyphList.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace vintrel;

namespace {

struct TCodeCase
{
    TBaseEncoding Encoding;
    int Code;
    const char* Name;
};

// gtest finds this overload by argument-dependent lookup in the same namespace as the case, so a
// failure prints the enum's integer, a colon and the code (e.g. "...:31") rather than raw bytes.
void PrintTo(const TCodeCase& c, std::ostream* os)
{
    *os << static_cast<int>(c.Encoding) << ":" << c.Code;
}

class EncodingCodes : public ::testing::TestWithParam<TCodeCase>
{
};

TEST_P(EncodingCodes, NamesTheCode)
{
    const TCodeCase& c = GetParam();
    // Codes up to 0xFE are used, so each table must hold at least 255 entries for this index to
    // stay in range.
    EXPECT_EQ(EncodingNames(c.Encoding)[static_cast<std::size_t>(c.Code)], c.Name);
}

INSTANTIATE_TEST_SUITE_P(
    Annex, EncodingCodes,
    ::testing::Values(
        // WinAnsi fill rules: below 33 nothing, 0240 space, 0255 hyphen, other gaps bullet.
        TCodeCase{TBaseEncoding::WinAnsi, 31, ".notdef"},
        TCodeCase{TBaseEncoding::WinAnsi, 32, "space"},
        TCodeCase{TBaseEncoding::WinAnsi, 127, "bullet"},
        TCodeCase{TBaseEncoding::WinAnsi, 0x81, "bullet"},
        TCodeCase{TBaseEncoding::WinAnsi, 0x80, "Euro"},
        TCodeCase{TBaseEncoding::WinAnsi, 160, "space"},
        TCodeCase{TBaseEncoding::WinAnsi, 173, "hyphen"},
        TCodeCase{TBaseEncoding::WinAnsi, 0x27, "quotesingle"},
        TCodeCase{TBaseEncoding::WinAnsi, 0x92, "quoteright"},
        // MacRoman: 0312 is space; the mathematical codes are not Latin text.
        TCodeCase{TBaseEncoding::MacRoman, 202, "space"},
        TCodeCase{TBaseEncoding::MacRoman, 0xDB, "currency"},
        TCodeCase{TBaseEncoding::MacRoman, 0xAD, ".notdef"},
        TCodeCase{TBaseEncoding::MacRoman, 0xDE, "fi"},
        // StandardEncoding's curly quotes and unencoded accented letters.
        TCodeCase{TBaseEncoding::Standard, 0x27, "quoteright"},
        TCodeCase{TBaseEncoding::Standard, 0x60, "quoteleft"},
        TCodeCase{TBaseEncoding::Standard, 0xA4, "fraction"},
        TCodeCase{TBaseEncoding::Standard, 0xE9, "Oslash"},
        TCodeCase{TBaseEncoding::Standard, 0xC9, ".notdef"},
        TCodeCase{TBaseEncoding::PDFDoc, 0x18, "breve"},
        TCodeCase{TBaseEncoding::PDFDoc, 0x8A, "minus"},
        TCodeCase{TBaseEncoding::PDFDoc, 0xA0, "Euro"},
        TCodeCase{TBaseEncoding::PDFDoc, 0xAD, ".notdef"},
        TCodeCase{TBaseEncoding::MacExpert, 0x57, "fi"},
        TCodeCase{TBaseEncoding::MacExpert, 0x61, "Asmall"},
        TCodeCase{TBaseEncoding::MacExpert, 0xFB, "Ringsmall"},
        TCodeCase{TBaseEncoding::Symbol, 0x61, "alpha"},
        TCodeCase{TBaseEncoding::Symbol, 0xA0, "Euro"},
        TCodeCase{TBaseEncoding::Symbol, 0x80, ".notdef"},
        TCodeCase{TBaseEncoding::ZapfDingbats, 0x21, "a1"},
        TCodeCase{TBaseEncoding::ZapfDingbats, 0xFE, "a191"}));

// The variable starts at Symbol so that a successful lookup visibly changes it. Failed lookups
// return false and leave it at WinAnsi: "SymbolEncoding" is not accepted, and "winansiencoding"
// shows that matching is case-sensitive.
TEST(Encodings, NamesOfEncodings)
{
    TBaseEncoding encoding = TBaseEncoding::Symbol;
    EXPECT_TRUE(EncodingFromName("MacExpertEncoding", encoding));
    EXPECT_EQ(encoding, TBaseEncoding::MacExpert);
    EXPECT_TRUE(EncodingFromName("WinAnsiEncoding", encoding));
    EXPECT_EQ(encoding, TBaseEncoding::WinAnsi);
    EXPECT_FALSE(EncodingFromName("SymbolEncoding", encoding));
    EXPECT_FALSE(EncodingFromName("winansiencoding", encoding));
    EXPECT_EQ(encoding, TBaseEncoding::WinAnsi);
}

// Plain text is Windows-1252 bytes: eacute gives 0xE9, Euro gives 0x80, ligatures expand to their
// letters and minus becomes ASCII '-'. A name with no 1252 form gives "", even though the Unicode
// form can still exist (Lslash is U+0141).
TEST(Encodings, PlainTextOfLatinNames)
{
    EXPECT_EQ(PlainTextOfGlyphName("eacute"), "\xE9");
    EXPECT_EQ(PlainTextOfGlyphName("Euro"), "\x80");
    EXPECT_EQ(PlainTextOfGlyphName("fi"), "fi");
    EXPECT_EQ(PlainTextOfGlyphName("ffi"), "ffi");
    EXPECT_EQ(PlainTextOfGlyphName("minus"), "-");
    EXPECT_EQ(PlainTextOfGlyphName(".notdef"), "");
    EXPECT_EQ(PlainTextOfGlyphName("Lslash"), ""); // Latin, but not in Windows-1252
    EXPECT_EQ(PlainTextOfGlyphName("alpha"), "");  // not Latin
    EXPECT_EQ(UnicodeTextOfGlyphName("Lslash"), u"\u0141");
    EXPECT_EQ(UnicodeTextOfGlyphName("Euro"), u"\u20AC");
    EXPECT_EQ(UnicodeTextOfGlyphName("alpha"), u"");
}

struct TGlyphCase
{
    const char* Name;
    std::int32_t Unicode;
};

// Cases are labelled by glyph name in quotes, so the empty-name case shows as "".
void PrintTo(const TGlyphCase& c, std::ostream* os)
{
    *os << '"' << c.Name << '"';
}

class GlyphNames : public ::testing::TestWithParam<TGlyphCase>
{
};

TEST_P(GlyphNames, UnicodeOfName)
{
    EXPECT_EQ(UnicodeOfGlyphName(GetParam().Name), GetParam().Unicode) << GetParam().Name;
}

// A suffix after a dot is dropped ("a.sc" gives 'a'). "uni" takes four hex digits in either case
// and, for longer runs, the first value; "u" takes up to six digits. Surrogates, values above
// 0x10FFFF, non-hex text, too few digits, "" and .notdef all give -1.
INSTANTIATE_TEST_SUITE_P(
    List, GlyphNames,
    ::testing::Values(TGlyphCase{"A", 0x41}, TGlyphCase{"Euro", 0x20AC},
                      TGlyphCase{"zukatakana", 0x30BA}, TGlyphCase{"afii10017", 0x0410},
                      TGlyphCase{"dalethatafpatah", 0x05D3}, // a sequence: its first value
                      TGlyphCase{"a.sc", 0x61}, TGlyphCase{"uni20AC", 0x20AC},
                      TGlyphCase{"uni00e9", 0xE9}, TGlyphCase{"uni00410042", 0x41},
                      TGlyphCase{"u1F600", 0x1F600}, TGlyphCase{"u0041", 0x41},
                      TGlyphCase{"uniD800", -1}, TGlyphCase{"u110000", -1},
                      TGlyphCase{"uniform", -1}, TGlyphCase{"u12", -1}, TGlyphCase{"", -1},
                      TGlyphCase{".notdef", -1}, TGlyphCase{"nosuchglyph", -1}));

// The reverse lookup gives "" for a code point with no name, including 0x10FFFF and -1. Dingbat
// names resolve only through their own list, so "A" gives -1 there.
TEST(GlyphList, NamesOfUnicodeAndDingbats)
{
    EXPECT_EQ(GlyphNameOfUnicode(0x41), "A");
    EXPECT_EQ(GlyphNameOfUnicode(0xE9), "eacute");
    EXPECT_EQ(GlyphNameOfUnicode(0x20AC), "Euro");
    EXPECT_EQ(GlyphNameOfUnicode(0x10FFFF), "");
    EXPECT_EQ(GlyphNameOfUnicode(-1), "");
    EXPECT_EQ(UnicodeOfDingbatName("a1"), 0x2701);
    EXPECT_EQ(UnicodeOfDingbatName("A"), -1);
}

} // namespace
