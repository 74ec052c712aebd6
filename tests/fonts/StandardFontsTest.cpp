/*
 * Checks the standard-font tables: how a BaseFont name selects a font index (indices 0 to 13 are
 * used here), and the widths, metrics, substitute names and built-in encodings stored for each
 * index.
 */
#include "tables/StandardFonts.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace vintrel;

namespace {

struct TPatternCase
{
    const char* BaseFont;
    int Index;
};

void PrintTo(const TPatternCase& c, std::ostream* os)
{
    *os << '"' << c.BaseFont << '"';
}

class StandardFontNames : public ::testing::TestWithParam<TPatternCase>
{
};

TEST_P(StandardFontNames, MatchTheLastPattern)
{
    // The index is that of the last pattern the name matches, or -1 when none matches. Trailing
    // "*" patterns accept a suffix, but a subset prefix such as "ABCDEF+" stops any match.
    EXPECT_EQ(StandardFontIndex(GetParam().BaseFont), GetParam().Index) << GetParam().BaseFont;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, StandardFontNames,
    ::testing::Values(TPatternCase{"Courier", 0}, TPatternCase{"CourierNewPS,BoldMT", 1},
                      TPatternCase{"Helvetica", 4}, TPatternCase{"ArialMT", 4},
                      // "Arial,BoldMT,Bold*" in pattern 5 does not hold "Arial,Bold*".
                      TPatternCase{"Arial,Bold", 5}, TPatternCase{"Arial,BoldMT,Bold", 4},
                      TPatternCase{"Helvetica-BoldItalic", 6},
                      // "Roman" occurs in patterns 5 and 9; the last wins.
                      TPatternCase{"Roman", 8}, TPatternCase{"Times-BoldItalic", 11},
                      TPatternCase{"Symbol", 12}, TPatternCase{"ZapfDingbats", 13},
                      // A subset tag hides the name; "Bold*" occurs in several patterns.
                      TPatternCase{"ABCDEF+Helvetica", -1}, TPatternCase{"Bold", 9},
                      TPatternCase{"", -1}, TPatternCase{"Helvetica-Light", -1}));

TEST(StandardFonts, WidthsAndMetrics)
{
    // Widths are in glyph-space units looked up by glyph name. Each of these gives -1: an unknown
    // name, a glyph absent from that font (a1 in Symbol, index 12), and an out-of-range index (14
    // or -1).
    EXPECT_EQ(StandardGlyphWidth(4, "a"), 556);
    EXPECT_EQ(StandardGlyphWidth(4, "fraction"), 167); // the published value, not 278
    EXPECT_EQ(StandardGlyphWidth(5, "fraction"), 167);
    EXPECT_EQ(StandardGlyphWidth(8, "space"), 250);
    EXPECT_EQ(StandardGlyphWidth(9, "A"), 722);
    EXPECT_EQ(StandardGlyphWidth(0, "Euro"), 600);
    EXPECT_EQ(StandardGlyphWidth(12, "alpha"), 631);
    EXPECT_EQ(StandardGlyphWidth(13, "a1"), 974);
    EXPECT_EQ(StandardGlyphWidth(12, "a1"), -1);
    EXPECT_EQ(StandardGlyphWidth(4, "nosuchglyph"), -1);
    EXPECT_EQ(StandardGlyphWidth(14, "a"), -1);
    EXPECT_EQ(StandardGlyphWidth(-1, "a"), -1);

    EXPECT_EQ(StandardFont(5).Substitute, "Arial,Bold");
    EXPECT_EQ(StandardFont(11).Substitute, "TimesNewRoman,BoldItalic");
    EXPECT_EQ(StandardFont(0).Ascent, 629);
    EXPECT_EQ(StandardFont(7).BBox[2], 1116);
    // Symbol and ZapfDingbats carry their own encodings. Index 4's encoding maps 0x27 to
    // quoteright, the StandardEncoding entry, not quotesingle.
    EXPECT_EQ(StandardFontEncoding(12)[0x61], "alpha");
    EXPECT_EQ(StandardFontEncoding(13)[0x21], "a1");
    EXPECT_EQ(StandardFontEncoding(4)[0x27], "quoteright");
}

} // namespace
