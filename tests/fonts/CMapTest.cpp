/*
 * Tests two CMap readers. ParseToUnicode builds a TPDFCMap from bfchar and bfrange blocks and maps
 * codes to UTF-16 text. TPDFCodeMap splits byte strings into codes by their code space ranges and
 * maps codes to CIDs, with usecmap inheritance through a resolver callback. Predefined maps load
 * from a folder, are shared as one cached object across threads, and CIDToUnicode maps CIDs to
 * text by character collection. Tests that need the installed CMap files skip when the folder is
 * missing.
 */
#include <vintrel/fonts/CMap.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace vintrel;

namespace {

// Wraps a code space and a body in the usual CMap preamble and trailer. The code space count stays
// 1, so each case supplies one range.
std::string ToUnicodeText(const std::string& space, const std::string& body)
{
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
           "1 begincodespacerange " +
           space + " endcodespacerange\n" + body + "\nendcmap CMapName currentdict end end";
}

std::u16string TextOf(const TPDFCMap& map, std::uint32_t code)
{
    std::u16string text;
    if (!map.Lookup(code, text))
        return u"<none>";
    return text;
}

struct TToUnicodeCase
{
    const char* Label;
    const char* Space;
    const char* Body;
    bool OneByte;
    std::uint32_t Code;
    const char16_t* Text;
};

void PrintTo(const TToUnicodeCase& c, std::ostream* os)
{
    *os << c.Label;
}

class ToUnicodeCases : public ::testing::TestWithParam<TToUnicodeCase>
{
};

TEST_P(ToUnicodeCases, MapsCode)
{
    const TToUnicodeCase& c = GetParam();
    TPDFCMap map = ParseToUnicode(ToUnicodeText(c.Space, c.Body));
    EXPECT_EQ(map.OneByte, c.OneByte);
    EXPECT_EQ(TextOf(map, c.Code), std::u16string(c.Text));
}

// In "range moves all units" the code 0x42 is one step past 0x41, so both units of <00410301> gain
// one: 0042 0302. "range array" takes the third element for code 3, a surrogate pair. A <010041>
// code exceeds 16 bits and is dropped. <43> <41> is inverted and maps nothing. In "missing
// endbfchar", 0x12 is two past 0x10, so it gives 'c'. A /A name destination is skipped while the
// next pair still maps.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ToUnicodeCases,
    ::testing::Values(
        TToUnicodeCase{"bfchar", "<00> <FF>", "1 beginbfchar <41> <0061> endbfchar", true, 0x41,
                       u"a"},
        TToUnicodeCase{"two-byte space", "<0000> <FFFF>", "1 beginbfchar <0003> <0020> endbfchar",
                       false, 3, u" "},
        // Every unit of the destination moves with the code.
        TToUnicodeCase{"range moves all units", "<00> <FF>",
                       "1 beginbfrange <41> <43> <00410301> endbfrange", true, 0x42,
                       u"\u0042\u0302"},
        TToUnicodeCase{"range array", "<00> <FF>",
                       "1 beginbfrange <01> <03> [<0041> <0042> <D835DC00>] endbfrange", true, 3,
                       u"\xD835\xDC00"},
        // An array shorter than its range maps only the codes it reaches.
        TToUnicodeCase{"short array", "<00> <FF>",
                       "1 beginbfrange <01> <05> [<0041> <0042>] endbfrange", true, 3, u"<none>"},
        TToUnicodeCase{"array entry FFFF dropped", "<00> <FF>",
                       "1 beginbfrange <01> <02> [<FFFF> <0042>] endbfrange", true, 1, u"<none>"},
        TToUnicodeCase{"code above 16 bits", "<00> <FF>", "1 beginbfchar <010041> <0041> endbfchar",
                       true, 0x10041, u"<none>"},
        TToUnicodeCase{"inverted range", "<00> <FF>", "1 beginbfrange <43> <41> <0041> endbfrange",
                       true, 0x42, u"<none>"},
        // A missing endbfchar loses neither its block nor the next one.
        TToUnicodeCase{"missing endbfchar", "<00> <FF>",
                       "1 beginbfchar <01> <0041>\n1 beginbfrange <10> <12> <0061> endbfrange",
                       true, 0x12, u"c"},
        TToUnicodeCase{"name destination skipped", "<00> <FF>",
                       "2 beginbfchar <01> /A <02> <0042> endbfchar", true, 2, u"B"},
        TToUnicodeCase{"truncated", "<00> <FF>", "1 beginbfchar <01> <00", true, 1, u"<none>"}));

TEST(ToUnicode, WithoutCodeSpaceTheMapIsEmpty)
{
    // With no code space, or with an invalid hex digit in it, nothing is kept.
    TPDFCMap map = ParseToUnicode("1 beginbfchar <01> <0041> endbfchar");
    EXPECT_TRUE(map.Empty());
    EXPECT_TRUE(
        ParseToUnicode(ToUnicodeText("<0G> <FF>", "1 beginbfchar <01> <0041> endbfchar")).Empty());
    EXPECT_TRUE(ParseToUnicode("").Empty());
}

TEST(ToUnicode, WholeRangeIsOneEntryAndOverlapsKeepTheirOrder)
{
    // The full 16-bit range stays one entry instead of 65536, and 0xFFFE maps to U+FFFE by its
    // offset.
    TPDFCMap whole = ParseToUnicode(
        ToUnicodeText("<0000> <FFFF>", "1 beginbfrange <0000> <FFFF> <0000> endbfrange"));
    ASSERT_EQ(whole.Entries.size(), 1u);
    EXPECT_EQ(TextOf(whole, 0xFFFE), u"\uFFFE");

    // The range maps 0x41 to 'a' + 1 = 'b', and the later bfchar maps it to 'Z'. Lookup gives the
    // first definition and LookupLast the last, so entries keep their input order.
    TPDFCMap overlap = ParseToUnicode(ToUnicodeText(
        "<00> <FF>",
        "1 beginbfrange <40> <50> <0061> endbfrange 1 beginbfchar <41> <005A> endbfchar"));
    EXPECT_FALSE(overlap.Sorted);
    std::u16string text;
    ASSERT_TRUE(overlap.Lookup(0x41, text));
    EXPECT_EQ(text, u"b");
    ASSERT_TRUE(overlap.LookupLast(0x41, text));
    EXPECT_EQ(text, u"Z");
}

// Shift-JIS style code space: one byte for ASCII and half-width katakana, two for the rest.
constexpr const char* MixedCMap = R"(%!PS-Adobe-3.0 Resource-CMap
/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/CMapName /Test-H def
/WMode 1 def
3 begincodespacerange
<00> <80> <8140> <9FFC> <A0> <DF>
endcodespacerange
2 begincidrange
<20> <7E> 1
<8140> <817E> 633
endcidrange
1 begincidchar
<41> 7
endcidchar
1 beginnotdefrange
<A0> <DF> 5
endnotdefrange
endcmap
)";

TEST(CodeMap, SplitsCodesByCodeSpace)
{
    // MixedCMap's cidchar for 0x41 follows its cidrange, which would give 1 + 0x41 − 0x20 = 34.
    // The expected 7 shows the later definition overrides.
    auto map = TPDFCodeMap::Parse(MixedCMap);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->WMode(), 1);
    EXPECT_EQ(map->Name(), "Test-H");
    EXPECT_FALSE(map->IsIdentity());

    // 'A', a two-byte code, 'B', a byte no range starts with (consumed alone), a half-width
    // byte, and a lead byte cut off at the end.
    const std::string bytes = "A\x81\x41"
                              "B\xE0\xA5\x81";
    struct TStep
    {
        std::uint32_t Code;
        int Length;
        std::uint32_t CID;
    };
    // 0x8141 is 633 + 1 = 634, and 'B' is 1 + 0x42 − 0x20 = 35. 0xE0 starts no range and maps to
    // CID 0, 0xA5 falls in the notdef range and gets 5, and the cut-off lead byte 0x81 comes out
    // alone with CID 0.
    const TStep expected[] = {{0x41, 1, 7}, {0x8141, 2, 634}, {0x42, 1, 35},
                              {0xE0, 1, 0}, {0xA5, 1, 5},     {0x81, 1, 0}};
    std::size_t position = 0;
    for (const TStep& step : expected) {
        std::uint32_t code = 0;
        int length = 0;
        ASSERT_TRUE(map->NextCode(bytes, position, code, length));
        EXPECT_EQ(code, step.Code);
        EXPECT_EQ(length, step.Length);
        EXPECT_EQ(map->CodeToCID(code, length), step.CID) << std::hex << code;
    }
    std::uint32_t code = 0;
    int length = 0;
    // Once every byte is consumed, NextCode returns false.
    EXPECT_FALSE(map->NextCode(bytes, position, code, length));
    // The same value as a code of another length is another code.
    EXPECT_EQ(map->CodeToCID(0x0041, 2), 0u);
}

TEST(CodeMap, PartialMatchTakesTheShortestMatchingWidth)
{
    auto map = TPDFCodeMap::Parse("1 begincodespacerange <8140> <9FFC> endcodespacerange "
                                  "1 begincodespacerange <A0A0A0> <A0FFFF> endcodespacerange");
    ASSERT_TRUE(map);
    // 0x81 matches the lead of the two-byte range even though 0x20 is outside its second byte, so
    // the code is two bytes long. 0xA0 starts only the three-byte range.
    const std::string bytes = "\x81\x20\xA0\x20\x20\x41";
    std::size_t position = 0;
    std::uint32_t code = 0;
    int length = 0;
    ASSERT_TRUE(map->NextCode(bytes, position, code, length));
    EXPECT_EQ(length, 2);
    ASSERT_TRUE(map->NextCode(bytes, position, code, length));
    EXPECT_EQ(length, 3);
    ASSERT_TRUE(map->NextCode(bytes, position, code, length));
    // 0x41 starts no range and is the last byte, so it is taken alone.
    EXPECT_EQ(length, 1); // cut off at the end
    EXPECT_EQ(code, 0x41u);
}

TEST(CodeMap, LaterDefinitionsOverrideAndHugeRangesStayRanges)
{
    // The cidrange covers the whole four-byte space but is kept as one range, and the later
    // cidchar overrides one code in it.
    auto map = TPDFCodeMap::Parse("1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange\n"
                                  "1 begincidrange <00000000> <FFFFFFFF> 0 endcidrange\n"
                                  "1 begincidchar <00000041> 7 endcidchar");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->CodeToCID(0x41, 4), 7u);
    EXPECT_EQ(map->CodeToCID(0x42, 4), 0x42u);
    EXPECT_EQ(map->CodeToCID(0x40, 4), 0x40u);
    // The range would map 0x10000 to a CID above 16 bits, so the code gets 0 instead.
    EXPECT_EQ(map->CodeToCID(0x10000, 4), 0u); // beyond the 16-bit CIDs
}

TEST(CodeMap, UseCMapInheritsAndIsBounded)
{
    auto parent = TPDFCodeMap::Parse(MixedCMap);
    const std::string child = "/Parent usecmap 1 begincidchar <8141> 9000 endcidchar";
    // The resolver returns the parent for "Parent" only. The child takes the parent's code space,
    // ranges and WMode and adds one override.
    auto map = TPDFCodeMap::Parse(
        child, [&](std::string_view name) { return name == "Parent" ? parent : nullptr; });
    ASSERT_TRUE(map);
    EXPECT_EQ(map->CodeToCID(0x8141, 2), 9000u);
    // This code is not overridden, so it comes from the parent: 633 + 2 = 635.
    EXPECT_EQ(map->CodeToCID(0x8142, 2), 635u);
    EXPECT_EQ(map->WMode(), 1);
    std::size_t position = 0;
    std::uint32_t code = 0;
    int length = 0;
    ASSERT_TRUE(map->NextCode("\x81\x42", position, code, length));
    EXPECT_EQ(length, 2);

    // A map that uses itself recurses only to the depth bound.
    int calls = 0;
    TPDFCodeMap::TResolveUse self;
    const std::string selfText = "/Self usecmap 1 begincidchar <01> 1 endcidchar";
    // The lambda captures self by reference, so each nested Parse resolves usecmap through the
    // same function and adds to the same count.
    self = [&](std::string_view) {
        ++calls;
        return TPDFCodeMap::Parse(selfText, self);
    };
    EXPECT_TRUE(TPDFCodeMap::Parse(selfText, self));
    EXPECT_LE(calls, 10);
}

TEST(CodeMap, GarbageGivesNoMap)
{
    EXPECT_FALSE(TPDFCodeMap::Parse(""));
    // Input with no CMap operators, here a comment, a dictionary and an unclosed string, gives no
    // map.
    EXPECT_FALSE(TPDFCodeMap::Parse("%!PS just a comment\n<< /A 1 >> (string (nested)"));
    // Names outside the folder, and names of files that do not exist, give no map.
    EXPECT_FALSE(TPDFCodeMap::Predefined("../../../etc/passwd"));
    EXPECT_FALSE(TPDFCodeMap::Predefined("No-Such-CMap-H"));
}

TEST(CodeMap, IdentityMaps)
{
    auto horizontal = TPDFCodeMap::Predefined("Identity-H");
    auto vertical = TPDFCodeMap::Predefined("Identity-V");
    ASSERT_TRUE(horizontal && vertical);
    EXPECT_TRUE(horizontal->IsIdentity());
    EXPECT_EQ(horizontal->WMode(), 0);
    EXPECT_EQ(vertical->WMode(), 1);
    std::size_t position = 0;
    std::uint32_t code = 0;
    int length = 0;
    const std::string bytes = "\x12\x34\x56";
    // Identity-H reads two bytes per code, and the CID equals the code.
    ASSERT_TRUE(horizontal->NextCode(bytes, position, code, length));
    EXPECT_EQ(code, 0x1234u);
    EXPECT_EQ(horizontal->CodeToCID(code, length), 0x1234u);
    ASSERT_TRUE(horizontal->NextCode(bytes, position, code, length));
    // The single byte left at the end comes out as a one-byte code.
    EXPECT_EQ(length, 1);
    // A second request returns the same shared object.
    EXPECT_EQ(horizontal, TPDFCodeMap::Predefined("Identity-H"));
}

TEST(CodeMap, PredefinedJapaneseMaps)
{
    if (!std::filesystem::exists(std::string(TPDFCodeMap::PredefinedFolder()) + "/Adobe-Japan1"))
        GTEST_SKIP() << "the poppler-data CMap files are not installed";
    auto h = TPDFCodeMap::Predefined("90ms-RKSJ-H");
    auto v = TPDFCodeMap::Predefined("90ms-RKSJ-V");
    ASSERT_TRUE(h && v);
    EXPECT_EQ(h, TPDFCodeMap::Predefined("90ms-RKSJ-H")); // cached
    const std::string bytes = "A\x82\xA0";
    std::size_t position = 0;
    std::uint32_t code = 0;
    int length = 0;
    ASSERT_TRUE(h->NextCode(bytes, position, code, length));
    // 'A' is one byte in this map and gives CID 264. The two bytes 82 A0 give 843.
    EXPECT_EQ(h->CodeToCID(code, length), 264u);
    ASSERT_TRUE(h->NextCode(bytes, position, code, length));
    EXPECT_EQ(length, 2);
    EXPECT_EQ(h->CodeToCID(code, length), 843u);
    // The vertical map overrides a few codes and takes the rest from its -H parent.
    EXPECT_EQ(v->WMode(), 1);
    // 0x8141 is overridden in the -V map, while 0x82A0 comes from its -H parent.
    EXPECT_EQ(v->CodeToCID(0x8141, 2), 7887u);
    EXPECT_EQ(v->CodeToCID(0x82A0, 2), 843u);
    auto unicode = TPDFCodeMap::Predefined("UniJIS-UCS2-H");
    ASSERT_TRUE(unicode);
    EXPECT_EQ(unicode->CodeToCID(0x3042, 2), 843u);

    std::u16string text;
    ASSERT_TRUE(CIDToUnicode("Adobe-Japan1", 843, text));
    EXPECT_EQ(text, u"\u3042");
    // The ordering alone also finds the table. CID 0, a CID past the table, and the Identity
    // ordering give no text.
    EXPECT_TRUE(CIDToUnicode("Japan1", 843, text));
    EXPECT_FALSE(CIDToUnicode("Adobe-Japan1", 0, text));
    EXPECT_FALSE(CIDToUnicode("Adobe-Japan1", 1000000, text));
    EXPECT_FALSE(CIDToUnicode("Adobe-Identity", 843, text));
}

TEST(CodeMap, PredefinedLoadsOnceUnderConcurrentUse)
{
    if (!std::filesystem::exists(std::string(TPDFCodeMap::PredefinedFolder()) + "/Adobe-GB1"))
        GTEST_SKIP() << "the poppler-data CMap files are not installed";
    // Several render threads meet the same first use; each must get the one cached map.
    std::vector<std::shared_ptr<const TPDFCodeMap>> maps(4);
    std::vector<std::u16string> texts(4);
    std::vector<std::thread> threads;
    // Four threads call Predefined and CIDToUnicode for the first time at once. i is captured by
    // value, so each thread writes only its own slot.
    for (std::size_t i = 0; i < maps.size(); ++i)
        threads.emplace_back([&, i] {
            maps[i] = TPDFCodeMap::Predefined("UniGB-UTF16-V");
            CIDToUnicode("Adobe-GB1", 34, texts[i]);
        });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(maps[0]);
    // Every thread must hold the same pointer and the same text.
    for (std::size_t i = 0; i < maps.size(); ++i) {
        EXPECT_EQ(maps[i], maps[0]);
        EXPECT_EQ(texts[i], u"A");
    }
    EXPECT_EQ(maps[0]->WMode(), 1);
    EXPECT_EQ(maps[0]->CodeToCID(0x0041, 2), 34u);
}

} // namespace
