/*
 * Tests how the colour space cache turns a colour space operand into a parsed space, looking names
 * up in a resources dictionary, and what setting components through that space yields: the packed
 * display colour, the device model colour kept alongside it, and the Skip flag. The fixture builds
 * numbered profile streams and tint-transform functions, then one resources dictionary with a
 * space of each family. Set resolves an operand and then calls SetColor, so each case runs both
 * steps in that order. Model renders the model colour as one short string for comparison. The last
 * test calls ParseColorSpace directly with arrays it must refuse or keep.
 */
#include "ColorTestObjects.h"

#include "vintrel/render/ColorSpace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace vintrel;
using pagelight::test::TColorTestObjects;

namespace {

// The model colour as a short text: "gray 0.5", "rgb 1 0 0", "cmyk 0 0 0 1", "spot C M Y K Name
// tint".
std::string Model(const TPDFColorValue& value)
{
    const TPDFDeviceColor& c = value.Device;
    using TModel = TPDFDeviceColor::TModel;
    // Indexed by the enum's integer value, so this order must follow the TModel enumerators; the
    // expected strings in the tests depend on it.
    static const char* const Names[] = {"none", "gray", "rgb", "cmyk", "spot"};
    std::string text = Names[static_cast<int>(c.Model)];
    // None prints no values because the loop bound drops to zero for it. Spot prints four values,
    // its CMYK equivalent, as in "spot 0 0 0 1 Spot 0.5".
    const std::size_t count = c.Model == TModel::Gray ? 1 : c.Model == TModel::RGB ? 3 : 4;
    for (std::size_t i = 0; i < (c.Model == TModel::None ? 0 : count); ++i) {
        char number[32];
        // %g keeps the text short: 1.0 prints as "1" and 0.5 as "0.5", which is what cases such as
        // "rgb 1 0.5 0" expect.
        std::snprintf(number, sizeof number, " %g", c.Values[i]);
        text += number;
    }
    if (c.Model == TModel::Spot) {
        text += ' ' + c.Colorant;
        // The tint is appended only when HasTint is set, so a spot value without a tint ends at
        // its colorant name.
        if (c.HasTint) {
            char number[32];
            std::snprintf(number, sizeof number, " %g", c.Tint);
            text += number;
        }
    }
    return text;
}

// Resources with one colour space of every family; tint transforms and profiles are numbered
// objects so that streams can take part.
class ColorSpaceTest : public testing::Test
{
protected:
    // Objects 1, 2 and 9 are profile streams and the rest are tint transforms. Object 3 maps t to
    // CMYK (0, 0, 0, t), object 5 maps t to gray 1 - t, and object 8 divides by zero, so every
    // evaluation of it fails.
    ColorSpaceTest()
    {
        // ResolvesEveryFamily expects /ICCAlt, built on object 2, to resolve to its DeviceGray
        // alternate with one component even though its /N is 3.
        objects.Define(1, objects.Stream("<< /N 4 >>", "profile"));
        objects.Define(2, objects.Stream("<< /N 3 /Alternate /DeviceGray >>", "profile"));
        objects.Define(9, objects.Stream("<< /N 4 /Alternate /DeviceCMYK >>", "profile"));
        objects.Define(
            3,
            objects.Parse("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>"));
        // tint t -> (t, 0, 1 - t)
        objects.Define(4, objects.Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1] >>",
                                         "{ dup 0 exch 1 exch sub }"));
        objects.Define(5,
                       objects.Parse("<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>"));
        // (a, b) -> gray 1 - (a + b) / 2
        objects.Define(6, objects.Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>",
                                         "{ add 2 div 1 exch sub }"));
        // (c, k) -> (c, 0, 0, k)
        objects.Define(
            7, objects.Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>",
                              "{ 0 0 3 -1 roll }"));
        objects.Define(
            8, objects.Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "{ 0 div }"));
        // /Short's table holds fewer bytes than its three entries need. /NoneSep uses the colorant
        // None, /Odd names an unknown family, and /Missing is deliberately absent.
        resources = objects.Dictionary(
            "<< /ColorSpace << "
            "/ICC4 [/ICCBased 1 0 R] /ICCAlt [/ICCBased 2 0 R] /ICCCmyk [/ICCBased 9 0 R] "
            "/Gray /DeviceGray "
            "/CalG [/CalGray << /WhitePoint [0.9505 1 1.089] >>] "
            "/CalR [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] "
            "/Lab [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>] "
            "/Idx [/Indexed /DeviceRGB 1 <FF000000FF00>] "
            "/Short [/Indexed /DeviceRGB 2 <FF0000>] "
            "/Spot [/Separation /Spot /DeviceCMYK 3 0 R] "
            "/Rgb4 [/Separation /Rgb4 /DeviceRGB 4 0 R] "
            "/Grey [/Separation /Grey /DeviceGray 5 0 R] "
            "/NoneSep [/Separation /None /DeviceGray 5 0 R] "
            "/Broken [/Separation /Broken /DeviceGray 8 0 R] "
            "/NGray [/DeviceN [/A /B] /DeviceGray 6 0 R] "
            "/NCmyk [/DeviceN [/Cyan /Black] /DeviceCMYK 7 0 R] "
            "/Pat [/Pattern /DeviceRGB] "
            "/Odd [/Unheard /DeviceRGB] "
            ">> >>");
    }

    TPDFColorValue Set(std::string_view operand, std::vector<double> components)
    {
        // SetColor is given the space that Resolve returns, so a lookup that falls back to
        // DeviceRGB also governs how the components are read.
        return cache.SetColor(cache.Resolve(operand, resources), components);
    }

    TColorTestObjects objects;
    TPDFDictionary* resources = nullptr;
    // manager must stay declared before cache, because members are built in declaration order and
    // cache is constructed with a reference to manager.
    TPDFSimpleColorManager manager;
    TPDFColorSpaceCache cache{manager, true};
};

// Names resolve with or without a leading slash. Unknown families and names missing from the
// resources fall back to DeviceRGB with three components. /Pattern alone has one component, while
// /Pat over DeviceRGB reports four.
TEST_F(ColorSpaceTest, ResolvesEveryFamily)
{
    struct TCase
    {
        const char* Operand;
        TPDFColorFamily Family;
        int Components;
    };
    const TCase cases[] = {
        {"/DeviceRGB", TPDFColorFamily::DeviceRGB, 3},
        {"DeviceGray", TPDFColorFamily::DeviceGray, 1},
        {"/DeviceCMYK", TPDFColorFamily::DeviceCMYK, 4},
        {"/Pattern", TPDFColorFamily::Pattern, 1},
        {"/Gray", TPDFColorFamily::DeviceGray, 1},
        {"/ICC4", TPDFColorFamily::ICCBased, 4},
        {"/ICCAlt", TPDFColorFamily::DeviceGray, 1},
        {"/CalG", TPDFColorFamily::CalGray, 1},
        {"/CalR", TPDFColorFamily::CalRGB, 3},
        {"/Lab", TPDFColorFamily::Lab, 3},
        {"/Idx", TPDFColorFamily::Indexed, 1},
        {"/Spot", TPDFColorFamily::Separation, 1},
        {"/NGray", TPDFColorFamily::DeviceN, 2},
        {"/Pat", TPDFColorFamily::Pattern, 4},
        {"/Odd", TPDFColorFamily::DeviceRGB, 3},
        {"/Missing", TPDFColorFamily::DeviceRGB, 3},
    };
    for (const TCase& c : cases) {
        const TPDFColorSpace& space = cache.Resolve(c.Operand, resources);
        EXPECT_EQ(space.Family(), c.Family) << c.Operand;
        EXPECT_EQ(space.ComponentCount(), c.Components) << c.Operand;
    }
    // With null resources, a named space cannot be looked up, so the result is the DeviceRGB
    // fallback.
    EXPECT_EQ(cache.Resolve("/Spot", nullptr).Family(), TPDFColorFamily::DeviceRGB);
}

TEST_F(ColorSpaceTest, DeviceColoursClampAndKeepTheirModel)
{
    struct TCase
    {
        const char* Operand;
        std::vector<double> Components;
        TColor Color;
        const char* Model;
    };
    const TCase cases[] = {
        {"/DeviceGray", {0.5}, PackColor(128, 128, 128), "gray 0.5"},
        {"/DeviceGray", {1.5}, PackColor(255, 255, 255), "gray 1"},
        {"/DeviceRGB", {1, 0.5, 0}, PackColor(255, 128, 0), "rgb 1 0.5 0"},
        {"/DeviceRGB", {2, -1, 0}, PackColor(255, 0, 0), "rgb 1 0 0"},
        {"/DeviceCMYK", {0, 0, 0, 1}, PackColor(35, 31, 32), "cmyk 0 0 0 1"},
        {"/CalG", {0.2}, PackColor(51, 51, 51), "gray 0.2"},
        {"/ICCAlt", {1}, PackColor(255, 255, 255), "gray 1"},
    };
    for (const TCase& c : cases) {
        const TPDFColorValue value = Set(c.Operand, c.Components);
        EXPECT_EQ(value.Color, c.Color) << c.Operand;
        EXPECT_EQ(Model(value), c.Model) << c.Operand;
        EXPECT_FALSE(value.Skip);
    }
}

// Spaces are cached per object, not per name. Repeated lookups of /Lab and /NGray parse each of
// them once, so ParsedCount is 2.
TEST_F(ColorSpaceTest, ParsesEachSpaceOncePerObject)
{
    TPDFColorSpace& first = cache.Resolve("/Lab", resources);
    EXPECT_EQ(&cache.Resolve("Lab", resources), &first);
    EXPECT_EQ(&cache.Resolve("/NGray", resources), &cache.Resolve("/NGray", resources));
    EXPECT_EQ(cache.ParsedCount(), 2u);

    // A form's own /Spot is another object and so another space, despite the same name.
    TPDFDictionary* formResources =
        objects.Dictionary("<< /ColorSpace << /Spot [/Separation /Spot /DeviceGray 5 0 R] >> >>");
    TPDFColorSpace& pageSpot = cache.Resolve("/Spot", resources);
    TPDFColorSpace& formSpot = cache.Resolve("/Spot", formResources);
    EXPECT_NE(&pageSpot, &formSpot);
    // The form's /Spot uses object 5 (gray 1 - t), so tint 1 gives black. The page's /Spot uses
    // object 3, so tint 0 gives CMYK 0 0 0 0, which is white.
    EXPECT_EQ(cache.SetColor(formSpot, std::vector<double>{1}).Color, 0u);
    EXPECT_EQ(cache.SetColor(pageSpot, std::vector<double>{0}).Color, PackColor(255, 255, 255));

    // Two names for one referenced array share the parsed space.
    objects.Define(30, objects.Parse("[/DeviceN [/A /B] /DeviceGray 6 0 R]"));
    TPDFDictionary* shared = objects.Dictionary("<< /ColorSpace << /X 30 0 R /Y 30 0 R >> >>");
    // /X and /Y refer to the same object 30, so they must return the same space.
    EXPECT_EQ(&cache.Resolve("/X", shared), &cache.Resolve("/Y", shared));
}

// The index is rounded and clamped to the range 0 to hival: 0.6 picks entry 1, 5 clamps to 1, and
// -3 clamps to 0. Both the SetColor path and the plain ToColor path are checked.
TEST_F(ColorSpaceTest, IndexedLooksUpAndClampsTheIndex)
{
    const std::pair<double, TColor> cases[] = {
        {0, PackColor(255, 0, 0)}, {1, PackColor(0, 255, 0)},  {0.6, PackColor(0, 255, 0)},
        {5, PackColor(0, 255, 0)}, {-3, PackColor(255, 0, 0)},
    };
    for (const auto& [index, color] : cases) {
        EXPECT_EQ(Set("/Idx", {index}).Color, color) << index;
        EXPECT_EQ(cache.Resolve("/Idx", resources).ToColor(std::vector<double>{index}), color);
    }
    EXPECT_EQ(Model(Set("/Idx", {1})), "rgb 0 1 0");
    // Entries past the end of a short table read as zero bytes.
    EXPECT_EQ(Set("/Short", {2}).Color, 0u);
    // Decode for Indexed spans the full integer range of the bit depth, here 2^4 - 1 = 15, and not
    // hival, which is 1.
    EXPECT_EQ(cache.Resolve("/Idx", resources).DefaultDecode(0, 4),
              (std::pair<double, double>{0, 15}));
}

TEST_F(ColorSpaceTest, SeparationThroughItsTintTransform)
{
    // Tint 0.5 through object 3 gives CMYK 0 0 0 0.5, so the colour matches the manager's
    // conversion of that. The model keeps the colorant's full-tint CMYK (0 0 0 1) with the tint
    // stored separately.
    const TPDFColorValue spot = Set("/Spot", {0.5});
    EXPECT_EQ(spot.Color, manager.RGBToColor(manager.CMYKToRGB(0, 0, 0, 0.5)));
    EXPECT_EQ(Model(spot), "spot 0 0 0 1 Spot 0.5");

    EXPECT_EQ(Set("/Rgb4", {1}).Color, PackColor(255, 0, 0));
    const TPDFColorValue rgb = Set("/Rgb4", {0.2});
    // Object 4 at 0.2 gives (0.2, 0, 0.8), which packs as 51, 0, 204.
    EXPECT_EQ(rgb.Color, PackColor(51, 0, 204));
    EXPECT_EQ(Model(rgb), "rgb 0.2 0 0.8");

    const TPDFColorValue grey = Set("/Grey", {0.25});
    // Object 5 at 0.25 gives gray 0.75, and 0.75 x 255 = 191.25 rounds to 191. The model is stored
    // as RGB, not gray.
    EXPECT_EQ(grey.Color, PackColor(191, 191, 191));
    EXPECT_EQ(Model(grey), "rgb 0.75 0.75 0.75");
    EXPECT_EQ(Set("/Grey", {7}).Color, 0u) << "the tint is clamped to 1";

    // A failing tint transform gives the fallback instead of ending the content.
    const TPDFColorValue broken = Set("/Broken", {0.5});
    // The packed colour is black while the model records gray 0.5, and Skip stays false, so
    // painting continues.
    EXPECT_EQ(broken.Color, 0u);
    EXPECT_EQ(Model(broken), "gray 0.5");
    EXPECT_FALSE(broken.Skip);

    // A Separation whose colorant is None paints nothing.
    EXPECT_TRUE(Set("/NoneSep", {1}).Skip);
}

// Components are k/255 for every fifth k. ToColor is compared against ToColorValue with false as
// its second argument, and the second, identical ToColor call checks that any stored result agrees
// too.
TEST_F(ColorSpaceTest, ByteTintCacheAgreesWithDirectConversion)
{
    for (const char* name : {"/Rgb4", "/NGray"}) {
        TPDFColorSpace& space = cache.Resolve(name, resources);
        for (int k = 0; k < 256; k += 5) {
            const std::vector<double> components(static_cast<std::size_t>(space.ComponentCount()),
                                                 k / 255.0);
            const TColor direct = space.ToColorValue(components, false).Color;
            EXPECT_EQ(space.ToColor(components), direct) << name << " " << k;
            EXPECT_EQ(space.ToColor(components), direct) << name << " " << k << " (cached)";
        }
    }
}

TEST_F(ColorSpaceTest, DeviceNThroughItsTintTransform)
{
    // Object 6 gives 1 - (0.5 + 0.5) / 2 = 0.5, which packs as 128. Inputs (0, 0) give 1, recorded
    // as "rgb 1 1 1".
    EXPECT_EQ(Set("/NGray", {0.5, 0.5}).Color, PackColor(128, 128, 128));
    EXPECT_EQ(Model(Set("/NGray", {0, 0})), "rgb 1 1 1");
    // A CMYK alternate uses the simple formula: full black is pure black here.
    EXPECT_EQ(Set("/NCmyk", {0, 1}).Color, 0u);
    const TPDFColorValue cyan = Set("/NCmyk", {1, 0});
    EXPECT_EQ(cyan.Color, PackColor(0, 255, 255));
    // A spot colour takes a single tint, so two colorants are given as the CMYK they make.
    EXPECT_EQ(Model(cyan), "cmyk 1 0 0 0");
    const TPDFColorValue half = Set("/NCmyk", {0.5, 0.5});
    EXPECT_EQ(Model(half), "cmyk 0.5 0 0 0.5");
}

TEST_F(ColorSpaceTest, PatternColoursAreSkipped)
{
    // Plain Pattern, Pattern over DeviceRGB, and the initial colour of the latter must all set
    // Skip.
    const TPDFColorValue named = Set("/Pattern", {0});
    EXPECT_TRUE(named.Skip);
    const TPDFColorValue uncoloured = Set("/Pat", {1, 0, 0, 0});
    EXPECT_TRUE(uncoloured.Skip);
    EXPECT_TRUE(cache.InitialColor(cache.Resolve("/Pat", resources)).Skip);
}

TEST_F(ColorSpaceTest, LabSpaceUsesItsRangeAndWhitePoint)
{
    TPDFColorSpace& lab = cache.Resolve("/Lab", resources);
    EXPECT_EQ(lab.ToColor(std::vector<double>{100, 0, 0}), PackColor(255, 255, 255));
    // The a value 300 is clamped to the space's Range maximum of 100, so both calls give the same
    // colour.
    EXPECT_EQ(lab.ToColor(std::vector<double>{50, 300, 0}),
              lab.ToColor(std::vector<double>{50, 100, 0}));
    EXPECT_EQ(Model(Set("/Lab", {0, 0, 0})), "rgb 0 0 0");
    // Decode for the a and b components comes from the Range. For L it is always 0 to 100,
    // whatever the bit depth.
    EXPECT_EQ(lab.DefaultDecode(1, 8), (std::pair<double, double>{-100, 100}));
    EXPECT_EQ(lab.DefaultDecode(0, 8), (std::pair<double, double>{0, 100}));
}

TEST_F(ColorSpaceTest, InitialColours)
{
    // DeviceCMYK starts at 0 0 0 1, which gives the manager's dark grey.
    EXPECT_EQ(cache.InitialColor(cache.DeviceCMYK()).Color, PackColor(35, 31, 32));
    // Four-component ICC spaces start at 0 0 0 0, with or without a DeviceCMYK alternate.
    EXPECT_EQ(cache.InitialColor(cache.Resolve("/ICC4", resources)).Color,
              PackColor(255, 255, 255));
    EXPECT_EQ(cache.InitialColor(cache.Resolve("/ICCCmyk", resources)).Color,
              PackColor(255, 255, 255));
    EXPECT_EQ(cache.InitialColor(cache.DeviceRGB()).Color, 0u);
    // /Rgb4 starts at tint 1, which object 4 turns into red. /Idx starts at index 0, which is red.
    EXPECT_EQ(cache.InitialColor(cache.Resolve("/Rgb4", resources)).Color, PackColor(255, 0, 0));
    EXPECT_EQ(cache.InitialColor(cache.Resolve("/Idx", resources)).Color, PackColor(255, 0, 0));
}

// Each case in unusable must give null: a profile whose alternate is itself, an Indexed space
// based on itself through object 2, DeviceN with no colorants, Indexed over Pattern, a bare
// /CalRGB with no dictionary, an empty array, and a number.
TEST(ColorSpaceParse, RefusesUnusableAndSelfNestedSpaces)
{
    TColorTestObjects objects;
    TPDFSimpleColorManager manager;
    // An ICC profile whose alternate is the profile itself.
    objects.Define(1, objects.Stream("<< /Alternate [/ICCBased 1 0 R] >>", ""));
    objects.Define(2, objects.Parse("[/Indexed 2 0 R 1 <00>]"));
    const char* unusable[] = {
        "[/ICCBased 1 0 R]",
        "2 0 R",
        "[/DeviceN [] /DeviceGray 5 0 R]",
        "[/Indexed /Pattern 1 <00>]",
        "/CalRGB",
        "[]",
        "42",
    };
    for (const char* text : unusable)
        EXPECT_EQ(ParseColorSpace(objects.Parse(text), manager), nullptr) << text;
    // A special alternate is unusable; the space stays and gives its fallback colour.
    auto nested = ParseColorSpace(
        objects.Parse("[/Separation /A [/Separation /B /DeviceGray] 5 0 R]"), manager);
    ASSERT_NE(nested, nullptr);
    // With true as its second argument, ToColorValue returns the fallback model gray 0.5 for a
    // space whose alternate is itself a Separation.
    EXPECT_EQ(Model(nested->ToColorValue(std::vector<double>{0}, true)), "gray 0.5");
    // The abbreviated names /I and /RGB are accepted in inline spaces.
    auto inlineSpace = ParseColorSpace(objects.Parse("[/I /RGB 0 <0000FF>]"), manager);
    ASSERT_NE(inlineSpace, nullptr);
    EXPECT_EQ(inlineSpace->ToColor(std::vector<double>{0}), PackColor(0, 0, 255));
}

} // namespace
