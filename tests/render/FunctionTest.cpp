/*
 * Tests the PDF function evaluators: type 4 calculator programs built with FromProgram, and types
 * 2, 3 and 0 built by CreateFunction from objects in a TColorTestObjects store. EvaluateAt returns
 * nothing when evaluation fails and checks that a failure leaves every output at zero. WideRange
 * gives type 4 programs a Range that clamps none of the expected values. The cases cover operator
 * results, errors that must fail evaluation instead of trapping, stack and nesting limits,
 * clamping to Domain and Range, stitching with its recursion limits, and 8-bit and 12-bit sample
 * tables.
 */
#include "ColorTestObjects.h"

#include "vintrel/render/PDFFunction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace vintrel;
using pagelight::test::TColorTestObjects;

namespace {

// Outputs of the function at the inputs, or nothing when the evaluation fails.
std::optional<std::vector<double>> EvaluateAt(const TPDFFunction& function,
                                              std::vector<double> inputs)
{
    // The -99 sentinel lets the loop below detect whether a failed Evaluate really overwrote each
    // output with 0.
    std::vector<double> outputs(static_cast<std::size_t>(function.OutputCount()), -99);
    if (!function.Evaluate(inputs, outputs)) {
        for (double value : outputs)
            EXPECT_EQ(value, 0) << "a failed evaluation leaves zeros";
        return std::nullopt;
    }
    return outputs;
}

// Each output gets the pair -1e10, 1e10, so results such as -2147483648 or 1024 pass through the
// Range unchanged.
std::vector<double> WideRange(int outputs)
{
    std::vector<double> range;
    for (int i = 0; i < outputs; ++i) {
        range.push_back(-1e10);
        range.push_back(1e10);
    }
    return range;
}

// Outputs sets both the Range length and the output count, so it must be at least the length of
// Expected. Only that many outputs are checked.
struct TProgramCase
{
    const char* Program;
    std::vector<double> Inputs;
    // Empty: the evaluation must fail.
    std::vector<double> Expected;
    int Outputs = 1;
};

TEST(FunctionType4, EvaluatesOperators)
{
    // Integer division and mod truncate toward zero (-7 2 idiv gives -3, -7 2 mod gives -1).
    // bitshift works on 32 bits, so -8 -1 bitshift shifts in zeros and gives 2147483644. Integer
    // add that overflows gives a real, 2147483648. round takes halves upward (-2.5 gives -2).
    // Angles are in degrees. When the stack holds fewer values than there are outputs, the lowest
    // outputs read as 0, so { pop 1 2 } with three outputs gives 0, 1, 2.
    const TProgramCase cases[] = {
        {"{ 2 exch sub }", {0.25}, {1.75}},
        {"{ dup mul }", {0.5}, {0.25}},
        {"{ 0.5 gt { 1 } { 0 } ifelse }", {0.75}, {1}},
        {"{ 0.5 gt { 1 } { 0 } ifelse }", {0.25}, {0}},
        {"{ dup 0.5 lt { pop 7 } if }", {0.25}, {7}},
        {"{ dup 0.5 lt { pop 7 } if }", {0.75}, {0.75}},
        {"{ dup 0.5 gt { 0.2 gt { 1 } { 2 } ifelse } { pop 3 } ifelse }", {0.75}, {1}},
        // not is logical on a comparison result and bitwise on integers.
        {"{ 0.5 gt not }", {0.75}, {0}},
        {"{ 0.5 gt not { 5 } { 6 } ifelse }", {0.25}, {5}},
        {"{ pop 5 not }", {0}, {-6}},
        {"{ pop true false or }", {0}, {1}},
        {"{ pop 12 10 and 12 10 xor }", {0}, {8, 6}, 2},
        {"{ pop 7 2 idiv -7 2 idiv -7 2 mod }", {0}, {3, -3, -1}, 3},
        {"{ pop -2147483648 -1 mod }", {0}, {0}},
        {"{ pop 1 31 bitshift }", {0}, {-2147483648.0}},
        {"{ pop -8 -1 bitshift }", {0}, {2147483644}},
        {"{ pop 1 2 3 3 1 roll }", {0}, {3, 1, 2}, 3},
        {"{ pop 1 2 3 3 -1 roll }", {0}, {2, 3, 1}, 3},
        {"{ pop 1 2 2 copy }", {0}, {1, 2, 1, 2}, 4},
        {"{ pop 1 2 1 index }", {0}, {1, 2, 1}, 3},
        {"{ pop 1 0 atan 0 -1 atan -1 0 atan }", {0}, {90, 180, 270}, 3},
        {"{ pop 0 0 atan }", {0}, {0}},
        // An empty stack reads as 0, for operators as for the outputs.
        {"{ pop }", {0.5}, {0}},
        {"{ pop pop 1 }", {0.5}, {1}},
        {"{ pop add 3 exch }", {0}, {3, 0}, 2},
        {"{ pop dup 1 add }", {0}, {0, 1}, 2},
        {"{ pop 1 2 }", {0}, {0, 1, 2}, 3},
        {"{ pop { 5 } if 2 }", {0}, {2}},
        {"{ pop 2.5 round -2.5 round 2.7 truncate -2.7 cvi }", {0}, {3, -2, 2, -2}, 4},
        {"{ pop 3.2 ceiling 3.7 floor 2 10 exp 100 log }", {0}, {4, 3, 1024, 2}, 4},
        {"{ pop 30 sin 60 cos 4 sqrt -3 abs }", {0}, {0.5, 0.5, 2, 3}, 4},
        {"{ pop 2147483647 1 add }", {0}, {2147483648.0}},
        {"{ pop 1.5e1 +2 add }", {0}, {17}},
        {"{ frobnicate 1 add }", {0}, {1}}, // unknown words are ignored
        {"  {1 add}", {0.5}, {1.5}},        // leading blanks, no inner spaces
        {"1 add", {0.5}, {1.5}},            // a body without its braces
        {"{ 1 add } trailing words", {0.5}, {1.5}},
        // Errors: the evaluation fails instead of trapping or reading past the stack.
        {"{ pop 1 0 idiv }", {0}, {}},
        {"{ pop 1 0 mod }", {0}, {}},
        {"{ 0 div }", {0.5}, {}},
        {"{ pop -2147483648 -1 idiv }", {0}, {}},
        {"{ pop 1 32 bitshift }", {0}, {}},
        {"{ pop 1 -32 bitshift }", {0}, {}},
        {"{ pop 1 2147483648 bitshift }", {0}, {}},
        {"{ pop 1 2 3 4 roll }", {0}, {}},
        {"{ pop 1 -1 1 roll }", {0}, {}},
        {"{ pop 1 5 copy }", {0}, {}},
        {"{ pop 1 2 5 index }", {0}, {}},
        {"{ pop 1 -1 index }", {0}, {}},
        {"{ neg sqrt }", {0.5}, {}},
        {"{ pop 0 ln }", {0}, {}},
        {"{ pop 1e300 1e300 mul }", {0}, {}},
        {"{ pop 1e10 cvi }", {0}, {}},
    };
    for (const TProgramCase& c : cases) {
        SCOPED_TRACE(c.Program);
        // The Domain of -1e6 to 1e6 keeps every input here unclamped.
        auto function =
            TPDFType4Function::FromProgram(c.Program, {-1e6, 1e6}, WideRange(c.Outputs));
        // Every program in the table must build; the error cases fail only when they are
        // evaluated.
        ASSERT_NE(function, nullptr);
        const auto result = EvaluateAt(*function, c.Inputs);
        if (c.Expected.empty()) {
            EXPECT_FALSE(result.has_value());
            continue;
        }
        ASSERT_TRUE(result.has_value());
        for (std::size_t i = 0; i < c.Expected.size(); ++i)
            EXPECT_NEAR((*result)[i], c.Expected[i], 1e-9) << "output " << i;
    }
}

// The input counts as one stack entry. With 99 pushes the stack holds exactly 100, and one more
// push fails.
TEST(FunctionType4, StackLimitIsOneHundred)
{
    std::string program = "{ ";
    for (int i = 0; i < 99; ++i)
        program += "1 ";
    // The input plus 99 numbers fill the stack exactly; one more push overflows.
    auto full = TPDFType4Function::FromProgram(program + "}", {0, 1}, {0, 1});
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(EvaluateAt(*full, {0.5}).has_value());
    auto over = TPDFType4Function::FromProgram(program + "1 }", {0, 1}, {0, 1});
    ASSERT_NE(over, nullptr);
    EXPECT_FALSE(EvaluateAt(*over, {0.5}).has_value());
    // Counting the input, the stack grows to 11, 21, 41 and then 81 entries. The final 80 copy
    // would need 161, which is over the limit.
    auto copies = TPDFType4Function::FromProgram("{ 1 1 1 1 1 1 1 1 1 1 10 copy 20 copy 40 copy "
                                                 "80 copy }",
                                                 {0, 1}, {0, 1});
    ASSERT_NE(copies, nullptr);
    EXPECT_FALSE(EvaluateAt(*copies, {0.5}).has_value());
}

// Conditional nesting 150 levels deep is refused and 50 levels is accepted, so the limit lies
// between the two.
TEST(FunctionType4, RefusesMalformedPrograms)
{
    std::string deep = "{ ";
    std::string shallow = "{ ";
    for (int i = 0; i < 150; ++i)
        deep += "true { ";
    for (int i = 0; i < 150; ++i)
        deep += "} if ";
    for (int i = 0; i < 50; ++i)
        shallow += "true { ";
    for (int i = 0; i < 50; ++i)
        shallow += "} if ";
    EXPECT_EQ(TPDFType4Function::FromProgram(deep + "}", {0, 1}, {0, 1}), nullptr);
    EXPECT_NE(TPDFType4Function::FromProgram(shallow + "}", {0, 1}, {0, 1}), nullptr);
    // These are refused: a procedure with no operator after it, if with no procedure, two
    // procedures before if, an unclosed brace, ifelse with one procedure, and a closing brace with
    // no opening one.
    for (const char* bad : {"{ { 1 } }", "{ 1 if }", "{ { 1 } { 2 } if }", "{ true { 1 }",
                            "{ 1 { 2 } ifelse }", "1 add }"}) {
        EXPECT_EQ(TPDFType4Function::FromProgram(bad, {0, 1}, {0, 1}), nullptr) << bad;
    }
    // Both Domain and Range are required, and a Domain whose lower bound exceeds its upper bound
    // is refused.
    EXPECT_EQ(TPDFType4Function::FromProgram("{ }", {}, {0, 1}), nullptr) << "no Domain";
    EXPECT_EQ(TPDFType4Function::FromProgram("{ }", {0, 1}, {}), nullptr) << "no Range";
    EXPECT_EQ(TPDFType4Function::FromProgram("{ }", {1, 0}, {0, 1}), nullptr) << "Domain reversed";
}

TEST(FunctionType4, ClampsInputsToDomainAndOutputsToRange)
{
    auto identity = TPDFType4Function::FromProgram("{ }", {0, 1}, {0, 1});
    ASSERT_NE(identity, nullptr);
    // The input is clamped to the Domain: 5 becomes 1, -5 becomes 0, and NaN becomes 0.
    EXPECT_EQ(EvaluateAt(*identity, {5})->at(0), 1);
    EXPECT_EQ(EvaluateAt(*identity, {-5})->at(0), 0);
    EXPECT_EQ(EvaluateAt(*identity, {std::numeric_limits<double>::quiet_NaN()})->at(0), 0);
    EXPECT_EQ(EvaluateAt(*identity, {})->at(0), 0) << "a missing input reads as 0";
    auto scale = TPDFType4Function::FromProgram("{ 10 mul }", {0, 1}, {0, 2});
    ASSERT_NE(scale, nullptr);
    // 0.5 x 10 = 5 is clamped to the Range maximum of 2.
    EXPECT_EQ(EvaluateAt(*scale, {0.5})->at(0), 2);
}

// A type 2 function computes C0 + x^N x (C1 - C0) for each output.
TEST(FunctionType2, ExponentialInterpolation)
{
    TColorTestObjects objects;
    auto linear = CreateFunction(
        objects.Parse("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>"));
    ASSERT_NE(linear, nullptr);
    EXPECT_EQ(linear->OutputCount(), 4);
    EXPECT_EQ(*EvaluateAt(*linear, {0.5}), (std::vector<double>{0, 0, 0, 0.5}));
    EXPECT_EQ(*EvaluateAt(*linear, {3}), (std::vector<double>{0, 0, 0, 1}))
        << "input clamped to Domain";

    auto squared = CreateFunction(
        objects.Parse("<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [3] /N 2 /Range [0 2] >>"));
    ASSERT_NE(squared, nullptr);
    // 1 + 0.5^2 x (3 - 1) = 1.5. At an input of 1 the result is 3, which the Range clamps to 2.
    EXPECT_DOUBLE_EQ(EvaluateAt(*squared, {0.5})->at(0), 1.5);
    EXPECT_DOUBLE_EQ(EvaluateAt(*squared, {1})->at(0), 2) << "output clamped to Range";

    auto defaults = CreateFunction(objects.Parse("<< /FunctionType 2 /Domain [0 1] /N 1 >>"));
    ASSERT_NE(defaults, nullptr);
    // Without C0 and C1 the defaults are 0 and 1, so with N = 1 the function is the identity.
    EXPECT_DOUBLE_EQ(EvaluateAt(*defaults, {0.25})->at(0), 0.25);

    // 0 to a negative power has no value: the evaluation fails instead of giving infinity.
    auto pole = CreateFunction(objects.Parse("<< /FunctionType 2 /Domain [0 1] /N -1 >>"));
    ASSERT_NE(pole, nullptr);
    EXPECT_FALSE(EvaluateAt(*pole, {0}).has_value());

    // An unknown FunctionType, a missing FunctionType, and a non-dictionary are all refused.
    EXPECT_EQ(CreateFunction(objects.Parse("<< /FunctionType 7 /Domain [0 1] >>")), nullptr);
    EXPECT_EQ(CreateFunction(objects.Parse("<< /Domain [0 1] >>")), nullptr);
    EXPECT_EQ(CreateFunction(objects.Parse("[ 1 2 ]")), nullptr);
}

// Bounds 0.5 splits the Domain into two subdomains. Encode maps the first onto 0 to 1 and the
// second onto 1 to 0 (reversed). For x = 0.75 the encoded value is 0.5, which object 11 turns into
// 15. For x = 0.5 the second function gets 1, giving 20. x = 2 is clamped to 1, which encodes to 0
// and gives 10.
TEST(FunctionType3, StitchesSubdomains)
{
    TColorTestObjects objects;
    objects.Define(10, objects.Parse("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"));
    objects.Define(11, objects.Parse("<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [20] /N 1 >>"));
    auto stitched = CreateFunction(
        objects.Parse("<< /FunctionType 3 /Domain [0 1] /Functions [10 0 R 11 0 R] /Bounds [0.5] "
                      "/Encode [0 1 1 0] >>"));
    ASSERT_NE(stitched, nullptr);
    const std::pair<double, double> cases[] = {
        {0, 0}, {0.25, 0.5}, {0.5, 20}, {0.75, 15}, {1, 10}, {2, 10},
    };
    for (const auto& [x, y] : cases)
        EXPECT_DOUBLE_EQ(EvaluateAt(*stitched, {x})->at(0), y) << x;

    // A sub-function that cannot be built fails only the inputs that reach it.
    auto missing = CreateFunction(
        objects.Parse("<< /FunctionType 3 /Domain [0 1] /Functions [10 0 R 99 0 R] /Bounds [0.5] "
                      "/Encode [0 1 0 1] >>"));
    // Object 99 is not defined, so only inputs in the second subdomain fail.
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(EvaluateAt(*missing, {0.25}).has_value());
    EXPECT_FALSE(EvaluateAt(*missing, {0.75}).has_value());

    // A subdomain of zero width (Bounds at the Domain's end) is a single point.
    auto point = CreateFunction(
        objects.Parse("<< /FunctionType 3 /Domain [0 1] /Functions [10 0 R 11 0 R] /Bounds [1] "
                      "/Encode [0 1 0 1] >>"));
    // With Bounds [1], x = 1 falls in the zero-width second subdomain and encodes to 0, giving 10
    // from object 11. x = 0.5 stays in the first subdomain and gives 0.5.
    ASSERT_NE(point, nullptr);
    EXPECT_DOUBLE_EQ(EvaluateAt(*point, {1})->at(0), 10);
    EXPECT_DOUBLE_EQ(EvaluateAt(*point, {0.5})->at(0), 0.5);
}

TEST(FunctionType3, RefusesSelfReferenceAndDeepChains)
{
    TColorTestObjects objects;
    objects.Define(5, objects.Parse("<< /FunctionType 3 /Domain [0 1] /Range [0 1] "
                                    "/Functions [5 0 R] /Bounds [] /Encode [0 1] >>"));
    // A self-referencing function is built, but evaluating it must fail rather than recurse
    // without end.
    auto self = CreateFunction(objects.Numbered[5]);
    ASSERT_NE(self, nullptr);
    EXPECT_FALSE(EvaluateAt(*self, {0.5}).has_value());

    // A chain of 40 distinct stitching functions ends in a real one; too deep to be real data.
    for (int i = 0; i < 40; ++i) {
        objects.Define(100 + i, objects.Parse("<< /FunctionType 3 /Domain [0 1] /Range [0 1] "
                                              "/Functions [" +
                                              std::to_string(101 + i) + " 0 R] /Encode [0 1] >>"));
    }
    objects.Define(140, objects.Parse("<< /FunctionType 2 /Domain [0 1] /N 1 >>"));
    // Starting at 100, the chain passes through 40 stitching levels and must fail. Starting at
    // 137, only 3 levels lead to object 140, so it evaluates as the identity.
    auto deep = CreateFunction(objects.Numbered[100]);
    ASSERT_NE(deep, nullptr);
    EXPECT_FALSE(EvaluateAt(*deep, {0.5}).has_value());
    auto shallow = CreateFunction(objects.Numbered[137]);
    ASSERT_NE(shallow, nullptr);
    EXPECT_DOUBLE_EQ(EvaluateAt(*shallow, {0.5})->at(0), 0.5);
}

TEST(FunctionType0, ReadsAndInterpolatesSamples)
{
    TColorTestObjects objects;
    // With three samples, the Domain 0 to 1 maps onto sample positions 0 to 2. x = 0.25 lands
    // halfway between the first two samples, so the expected value is their mean.
    auto ramp = CreateFunction(objects.Stream(
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 8 >>",
        std::string("\x00\x80\xFF", 3)));
    ASSERT_NE(ramp, nullptr);
    const std::pair<double, double> rampCases[] = {
        {0, 0}, {0.5, 128.0 / 255}, {1, 1}, {0.25, 64.0 / 255}, {0.75, 191.5 / 255},
    };
    for (const auto& [x, y] : rampCases)
        EXPECT_NEAR(EvaluateAt(*ramp, {x})->at(0), y, 1e-12) << x;

    // Two inputs, 12-bit samples, two outputs, Decode inverting the second output.
    // Samples (in0, in1) -> (out0, out1): (0,0) 0 0, (1,0) FFF 0, (0,1) 0 FFF, (1,1) FFF FFF.
    const std::string twelve("\x00\x00\x00\xFF\xF0\x00\x00\x0F\xFF\xFF\xFF\xFF", 12);
    // Decode [0 1 1 0] maps the second output's raw range inversely, so a raw 0 at (1, 0) comes
    // out as 1. The middle input averages all four corners, giving 0.5 for each output.
    auto plane = CreateFunction(objects.Stream(
        "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1] /Size [2 2] /BitsPerSample 12 "
        "/Decode [0 1 1 0] >>",
        twelve));
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(*EvaluateAt(*plane, {1, 0}), (std::vector<double>{1, 1}));
    EXPECT_EQ(*EvaluateAt(*plane, {0, 1}), (std::vector<double>{0, 0}));
    const auto middle = *EvaluateAt(*plane, {0.5, 0.5});
    EXPECT_DOUBLE_EQ(middle[0], 0.5);
    EXPECT_DOUBLE_EQ(middle[1], 0.5);
}

// These tables are refused: 0 or 7 bits per sample, 17 samples with only 16 bytes of data, a table
// far larger than its data, a Size of 0, two Size entries for a one-input Domain, and a missing
// Range.
TEST(FunctionType0, RefusesBadTablesAndFailsOnZeroWidthDomain)
{
    TColorTestObjects objects;
    const std::string bytes(16, '\x40');
    const char* refused[] = {
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 0 >>",
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 7 >>",
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [17] /BitsPerSample 8 >>",
        "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [1000000000 1000000000] "
        "/BitsPerSample 32 >>",
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8 >>",
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8 >>",
        "<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 >>",
    };
    for (const char* dict : refused)
        EXPECT_EQ(CreateFunction(objects.Stream(dict, bytes)), nullptr) << dict;
    EXPECT_EQ(CreateFunction(objects.Parse(
                  "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>")),
              nullptr)
        << "a sampled function needs its stream";

    // A Domain of zero width still builds, but evaluation must fail, since an input cannot be
    // mapped across an empty interval.
    auto flat = CreateFunction(objects.Stream(
        "<< /FunctionType 0 /Domain [0.5 0.5] /Range [0 1] /Size [2] /BitsPerSample 8 >>", bytes));
    ASSERT_NE(flat, nullptr);
    EXPECT_FALSE(EvaluateAt(*flat, {0.5}).has_value());
}

} // namespace
