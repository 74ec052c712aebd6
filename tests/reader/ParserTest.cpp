#include "vintrel/reader/PDFObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace vintrel;

namespace {

// Parses and writes back in a fresh store; the written form pins the object tree.
std::string RoundTrip(std::string_view text)
{
    TPDFStructure store;
    store.MultiLineLayout = false;
    return store.ParseObject(text)->SaveToString();
}

struct TParseCase
{
    const char* Input;
    const char* Written;
};

class ParserCases : public ::testing::TestWithParam<TParseCase>
{
};

TEST_P(ParserCases, ParsesAndWritesBack)
{
    EXPECT_EQ(RoundTrip(GetParam().Input), GetParam().Written) << GetParam().Input;
}

INSTANTIATE_TEST_SUITE_P(
    Objects, ParserCases,
    ::testing::Values(
        // dictionaries end at the first key without value; duplicates keep the first position
        TParseCase{"<< /A 1 /B >>", "<< /A 1 >>\n"}, TParseCase{"<< /A 1 /A 2 >>", "<< /A 2 >>\n"},
        TParseCase{"<</A 1/B 2>>", "<<\n/A 1\n/B 2\n>>\n"},
        // references and numbers
        TParseCase{"[1 0 R 2 0 R]", "[ 1 0 R 2 0 R ]"}, TParseCase{"[1 0 2]", "[ 1 0 2 ]"},
        TParseCase{"1 0R", "1 0 R"}, TParseCase{"-.5", "-0.5"}, TParseCase{"5.", "5"},
        TParseCase{".5", "0.5"}, TParseCase{"-", "0"}, TParseCase{"+5", "5"},
        TParseCase{"1234567890", "1234567890"}, TParseCase{"0.1234567891", "0.1235"},
        TParseCase{"3.14.15", "3.14"},
        // strings
        TParseCase{"(a(b)c)", "(a\\(b\\)c)"}, TParseCase{"(a\\)b)", "(a\\)b)"},
        TParseCase{"(abc", "null"}, TParseCase{"(\\101)", "(A)"}, TParseCase{"(\\q)", "(q)"},
        TParseCase{"(a\\\nb)", "(ab)"}, TParseCase{"(a\r\nb)", "(a\\nb)"},
        TParseCase{"(\\0533)", "(+3)"}, TParseCase{"<48 65 6c6C 6f>", "<48656C6C6F>"},
        TParseCase{"<ABC>", "<ABC0>"}, TParseCase{"<>", "<>"},
        // names
        TParseCase{"/A#20B", "/A#20B"}, TParseCase{"/A#2", "/A#232"}, TParseCase{"/a}b", "/a#7Db"},
        // keywords
        TParseCase{"truex", "null"}, TParseCase{"null1", "null"}, TParseCase{"true", "true"},
        TParseCase{"false]", "false"}, TParseCase{"obj", "null"},
        // comments and unreadable items end containers quietly
        TParseCase{"[1 % c\n 2 ) 3]", "[ 1 2 ]"},
        TParseCase{"<< /K [1 2] /V << /X /Y >> >>", "<<\n/K [ 1 2 ]\n/V << /X /Y >>\n>>\n"}));

TEST(Parser, NamesAreDecodedAndSplitAtDelimiters)
{
    TPDFStructure store;
    std::size_t consumed = 0;
    TPDFObject* first = store.ParseObjectAt("/Type/Page", consumed);
    ASSERT_NE(first->AsName(), nullptr);
    EXPECT_EQ(first->AsName()->Value, "Type");
    EXPECT_EQ(consumed, 5u);
    EXPECT_EQ(store.ParseObject("/A#20B")->AsName()->Value, "A B");
}

TEST(Parser, ConsumedCountsOnlySkippedSpaceOnFailure)
{
    TPDFStructure store;
    std::size_t consumed = 99;
    TPDFObject* result = store.ParseObjectAt("  % comment\n  endobj", consumed);
    EXPECT_EQ(result->Kind(), TPDFObjectKind::Null);
    EXPECT_EQ(consumed, 14u);
}

TEST(Parser, DeepNestingIsBounded)
{
    std::string deep(100000, '[');
    TPDFStructure store;
    TPDFObject* result = store.ParseObject(deep);
    // The innermost levels beyond the bound read as nothing; the outer arrays survive.
    ASSERT_NE(result->AsArray(), nullptr);
    int depth = 0;
    for (TPDFObject* o = result; o != nullptr && o->AsArray() != nullptr;
         o = o->AsArray()->Items(0))
        ++depth;
    EXPECT_EQ(depth, MaxObjectDepth);
    EXPECT_FALSE(result->SaveToString().empty());
    std::string dicts;
    for (int i = 0; i < 5000; ++i)
        dicts += "<</A ";
    EXPECT_NE(store.ParseObject(dicts)->AsDictionary(), nullptr);
}

TEST(Numbers, RoundingIsHalfEvenAndSaturates)
{
    struct
    {
        double In;
        std::int32_t Out;
    } cases[] = {{2.5, 2},
                 {3.5, 4},
                 {-2.5, -2},
                 {1e300, 2147483647},
                 {-1e300, -2147483647 - 1},
                 {std::nan(""), 0},
                 {2147483647.4, 2147483647}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundToInt32(c.In), c.Out) << c.In;
}

TEST(Numbers, WriterKeepsFourSignificantDigits)
{
    struct
    {
        double In;
        const char* Out;
    } cases[] = {{612, "612"},
                 {12.5, "12.5"},
                 {-20, "-20"},
                 {0.123456, "0.1235"},
                 {0.00048828, "0.0004883"},
                 {1e-9, "0.000000001"},
                 {-0.00001, "-0.00001"},
                 {0, "0"},
                 {1e-14, "0"}};
    for (const auto& c : cases) {
        std::string out;
        AppendNumber(out, c.In, 4);
        EXPECT_EQ(out, c.Out) << c.In;
    }
}

TEST(Numbers, TextToNumberIsLenient)
{
    struct
    {
        const char* In;
        double Out;
    } cases[] = {
        {"12", 12},   {"-3.25", -3.25}, {" 7 ", 7},    {"1-2", 0}, {"1e5", 0},
        {"1.2.3", 0}, {".5", 0.5},      {"-.5", -0.5}, {"", 0},    {"0.1234567891", 0.123456789},
        {"+20", 20},  {"+.5", 0.5},     {"+-1", 0},    {"++1", 0}, {"+", 0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TextToNumber(c.In), c.Out) << c.In;
}

// A number written with a plus sign is a number: once it ended the dictionary it stood in,
// and every entry after it was lost.
TEST(Numbers, PlusSignedNumbersParse)
{
    TPDFStructure store;
    TPDFDictionary* dict =
        store.ParseObject("<< /A [ 4 0 R +20 ] /B +1.5 /C +7 0 R /D 1 >>")->AsDictionary();
    ASSERT_NE(dict, nullptr);
    ASSERT_EQ(dict->Count(), 4);
    TPDFArray* array = dict->GetArray("A");
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->Count(), 2);
    EXPECT_EQ(array->NumberAt(1), 20);
    EXPECT_EQ(dict->GetNumber("B", 0), 1.5);
    EXPECT_EQ(dict->GetNumber("D", 0), 1);
}

TEST(Strings, ContentStreamTokensDecode)
{
    EXPECT_EQ(DecodeLiteralString("(a\\nb)"), "a\nb");
    EXPECT_EQ(DecodeLiteralString("(a\r\nb)"), "a\r\nb"); // line ends stay as they are
    EXPECT_EQ(DecodeLiteralString("(\\101\\7)"), std::string("A\x07"));
    EXPECT_EQ(DecodeHexString("<48656c6C6f>"), "Hello");
    EXPECT_EQ(DecodeHexString("<4>"), "@");
    EXPECT_EQ(DecodeHexString("<GG>"), std::string(1, '\0'));
    EXPECT_EQ(DecodeHexString("48"), "");
}

TEST(Store, WritesNamesAndStringsEscaped)
{
    TPDFStructure store;
    EXPECT_EQ(store.NewName("A B")->SaveToString(), "/A#20B");
    EXPECT_EQ(store.NewString("a\rb(", false)->SaveToString(), "(a\\rb\\()");
    EXPECT_EQ(store.NewString("\x01\xff", true)->SaveToString(), "<01FF>");
}

TEST(Store, SharedKeyNamesAndDeletion)
{
    TPDFStructure store;
    TPDFName* type1 = store.KeyName("Type");
    TPDFName* type2 = store.KeyName("Type");
    EXPECT_EQ(type1, type2);
    EXPECT_NE(store.KeyName("Custom"), store.KeyName("Custom"));

    TPDFDictionary* dict = store.NewDictionary();
    TPDFArray* array = store.NewIntegerArray({1, 2});
    dict->SetValue("Type", array);
    const int before = store.Count();
    store.DeleteObject(array); // still held by the dictionary
    EXPECT_EQ(store.Count(), before);
    dict->DeleteKey("Type"); // discards the array tree, keeps the shared key
    EXPECT_EQ(store.Count(), before - 3);
    EXPECT_EQ(store.KeyName("Type"), type1);
}

// Objects deleted from a large store give their memory to new ones, and every object keeps
// its own value through many blocks and reuse (the store draws its memory in blocks).
TEST(Store, ManyObjectsSurviveDeletionAndReuse)
{
    TPDFStructure store;
    std::vector<TPDFNumeric*> numbers;
    std::vector<TPDFName*> names;
    for (int k = 0; k < 60000; ++k) {
        numbers.push_back(store.NewNumber(k));
        names.push_back(store.NewName("N" + std::to_string(k) + std::string(20, 'x')));
    }
    std::vector<TPDFObject*> doomed;
    for (int k = 0; k < 60000; k += 2) {
        doomed.push_back(numbers[static_cast<std::size_t>(k)]);
        doomed.push_back(names[static_cast<std::size_t>(k)]);
    }
    store.DeleteObjects(doomed);
    EXPECT_EQ(store.Count(), 60000);
    std::vector<TPDFString*> strings;
    for (int k = 0; k < 30000; ++k)
        strings.push_back(store.NewString(std::string(k % 50, 'q'), false));
    for (int k = 1; k < 60000; k += 2) {
        EXPECT_EQ(numbers[static_cast<std::size_t>(k)]->Value, k);
        EXPECT_EQ(names[static_cast<std::size_t>(k)]->Value.substr(0, 1), "N");
    }
    for (int k = 0; k < 30000; ++k)
        EXPECT_EQ(strings[static_cast<std::size_t>(k)]->Value.size(),
                  static_cast<std::size_t>(k % 50));
    store.ClearStore();
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(store.NewNumber(3)->Value, 3);
}

// Large dictionaries: adding, replacing, finding and deleting keys stay linear overall (a
// 50,000-key dictionary once took seconds to parse) with the first-match order kept.
TEST(Store, LargeDictionaryKeepsKeyOrderAndLookups)
{
    constexpr int Keys = 50000;
    std::string text = "<<";
    for (int k = 0; k < Keys; ++k)
        text += " /K" + std::to_string(k) + " " + std::to_string(k);
    text += " /K7 (again) >>"; // a repeated key replaces the value in its first place
    TPDFStructure store;
    TPDFDictionary* dict = store.ParseObject(text)->AsDictionary();
    ASSERT_NE(dict, nullptr);
    ASSERT_EQ(dict->Count(), Keys);
    EXPECT_EQ(dict->IndexOfKey("K7"), 7);
    ASSERT_NE(dict->GetValue("K7")->AsString(), nullptr);
    EXPECT_EQ(dict->GetInteger("K49999", -1), 49999);
    EXPECT_EQ(dict->IndexOfKey("K50000"), -1);

    dict->DeleteKey("K10");
    EXPECT_EQ(dict->IndexOfKey("K10"), -1);
    EXPECT_EQ(dict->IndexOfKey("K11"), 10);
    dict->SetValue("K10", store.NewNumber(-1));
    EXPECT_EQ(dict->IndexOfKey("K10"), Keys - 1);

    TPDFDictionary* copy = store.NewDictionary();
    copy->AssignFrom(*dict);
    EXPECT_EQ(copy->GetInteger("K10", 0), -1);
    copy->ClearEntries();
    EXPECT_EQ(copy->IndexOfKey("K11"), -1);
    EXPECT_EQ(dict->IndexOfKey("K11"), 10);
}

// Discarding a tree costs one pass over the store, not one per object (a 2,000-entry
// dictionary in a 200,000-object store once took seconds), and keeps what others hold.
TEST(Store, DiscardingInALargeStore)
{
    TPDFStructure store;
    for (int k = 0; k < 200000; ++k)
        store.NewNumber(k);
    TPDFDictionary* dict = store.NewDictionary();
    for (int k = 0; k < 2000; ++k)
        dict->SetValue("K" + std::to_string(k), store.NewNumber(k));
    TPDFArray* keeper = store.NewArray({dict->GetValue("K5")});
    TPDFArray* shared = store.NewArray();
    dict->SetValue("Shared", shared);
    dict->SetValue("Again", shared); // the same object twice in one tree
    const int before = store.Count();
    dict->DiscardTree();
    // The dictionary, 1,999 numbers and the array go; K5 stays with the array holding it, and
    // key names stay with the store.
    EXPECT_EQ(store.Count(), before - 1 - 1999 - 1);
    EXPECT_EQ(keeper->Items(0)->AsNumeric()->Value, 5);
}

TEST(Store, SetDataDropsDecodeParameters)
{
    TPDFStructure store;
    TPDFDictionary* dict =
        store.ParseObject("<< /Filter /LZWDecode /DecodeParms << /Predictor 12 >> /DP 1 >>")
            ->AsDictionary();
    TPDFStream* stream = store.NewStream(dict, "xx");
    stream->SetData("plain", false);
    EXPECT_EQ(dict->IndexOfKey("DecodeParms"), -1);
    EXPECT_EQ(dict->IndexOfKey("DP"), -1);
    EXPECT_EQ(dict->IndexOfKey("Filter"), -1);
    EXPECT_EQ(dict->GetInteger("Length", 0), 5);
    stream->SetData("compressed data compressed data", true);
    EXPECT_EQ(dict->GetName("Filter"), "FlateDecode");
    EXPECT_EQ(stream->GetDecodedData(), "compressed data compressed data");
}

TEST(Rectangle, NormalisesCorners)
{
    TPDFStructure store;
    TPDFRectangle rect(store.NewIntegerArray({100, 200, 0, 0}));
    ASSERT_TRUE(rect.IsValid());
    EXPECT_EQ(rect.Left(), 0);
    EXPECT_EQ(rect.Bottom(), 0);
    EXPECT_EQ(rect.Right(), 100);
    EXPECT_EQ(rect.Top(), 200);
    EXPECT_EQ(rect.Width(), 100);
    EXPECT_EQ(rect.Height(), 200);
    EXPECT_EQ(rect.GetComponent(128 + 4), 100); // only the low 7 bits count
    EXPECT_FALSE(TPDFRectangle(store.ParseObject("[0 0 1]")->AsArray()).IsValid());
    EXPECT_FALSE(TPDFRectangle(store.ParseObject("[0 0 1 /A]")->AsArray()).IsValid());
}

} // namespace
