#include "vintrel/render/ColorManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace vintrel;

namespace {

struct TCMYKCase
{
    double C, M, Y, K;
    double R, G, B;
};

TEST(ColorManager, CMYKFollowsTheCornerTableAndInterpolates)
{
    const TCMYKCase cases[] = {
        {0, 0, 0, 0, 1, 1, 1},
        {0, 0, 0, 1, 0.1373, 0.1216, 0.1255}, // black ink is a dark grey, not 0 0 0
        {1, 0, 0, 0, 0, 0.6784, 0.9373},      // printed cyan
        {1, 1, 1, 0, 0.2118, 0.2119, 0.2235},
        {1, 1, 1, 1, 0, 0, 0},
        {0, 0, 0, 0.5, (1 + 0.1373) / 2, (1 + 0.1216) / 2, (1 + 0.1255) / 2},
        {0.5, 0, 0, 0, 0.5, (1 + 0.6784) / 2, (1 + 0.9373) / 2},
        // Out-of-range components are clamped rather than extrapolated.
        {2, -1, 0, 0, 0, 0.6784, 0.9373},
    };
    TPDFSimpleColorManager manager;
    for (const TCMYKCase& c : cases) {
        const TPDFRGB rgb = manager.CMYKToRGB(c.C, c.M, c.Y, c.K);
        SCOPED_TRACE(testing::Message() << c.C << " " << c.M << " " << c.Y << " " << c.K);
        EXPECT_NEAR(rgb.R, c.R, 1e-9);
        EXPECT_NEAR(rgb.G, c.G, 1e-9);
        EXPECT_NEAR(rgb.B, c.B, 1e-9);
    }
    // The k operator with 0 0 0 1: red 35, green 31, blue 32.
    EXPECT_EQ(manager.RGBToColor(manager.CMYKToRGB(0, 0, 0, 1)), PackColor(35, 31, 32));
}

TEST(ColorManager, RGBToColorClampsEachChannelBeforePacking)
{
    TPDFSimpleColorManager manager;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(manager.RGBToColor(1, 0, 0), 0x0000FFu);
    EXPECT_EQ(manager.RGBToColor(0, 0, 1), 0xFF0000u);
    // 1.5 must not carry into green, negatives must not borrow from blue.
    EXPECT_EQ(manager.RGBToColor(1.5, 0, 0), 0x0000FFu);
    EXPECT_EQ(manager.RGBToColor(0, -0.5, 2), 0xFF0000u);
    EXPECT_EQ(manager.RGBToColor(nan, nan, nan), 0u);
    // Halves round to even: 0.5 x 255 = 127.5 gives 128.
    EXPECT_EQ(manager.RGBToColor(0.5, 0, 0), 128u);
    EXPECT_EQ(UnitToByte(1e300), 255);
}

TEST(ColorManager, LabConvertsKnownPointsAndClampsToRange)
{
    struct TLabCase
    {
        double L, A, B;
        int R, G, Bl;
    };
    // Neutrals land on the sRGB greys; the sRGB primaries come out less saturated, because
    // the linear matrix has wide-gamut (not sRGB) primaries. Values worked out by hand.
    const TLabCase cases[] = {
        {100, 0, 0, 255, 255, 255},
        {0, 0, 0, 0, 0, 0},
        {50, 0, 0, 119, 119, 119},
        {53.24, 80.09, 67.20, 220, 0, 0},
        {87.73, -86.18, 83.18, 145, 255, 57},
        {32.30, 79.19, -107.86, 0, 0, 250},
    };
    TPDFSimpleColorManager manager;
    manager.SetLabRange(-128, 127, -128, 127);
    for (const TLabCase& c : cases) {
        const TColor color = manager.RGBToColor(manager.LabToRGB(c.L, c.A, c.B));
        SCOPED_TRACE(testing::Message() << c.L << " " << c.A << " " << c.B);
        EXPECT_NEAR(ColorRed(color), c.R, 1);
        EXPECT_NEAR(ColorGreen(color), c.G, 1);
        EXPECT_NEAR(ColorBlue(color), c.Bl, 1);
    }
    manager.SetLabRange(-20, 20, -20, 20);
    const TPDFRGB clamped = manager.LabToRGB(150, 90, -90);
    const TPDFRGB edge = manager.LabToRGB(100, 20, -20);
    EXPECT_DOUBLE_EQ(clamped.R, edge.R);
    EXPECT_DOUBLE_EQ(clamped.G, edge.G);
    EXPECT_DOUBLE_EQ(clamped.B, edge.B);
}

TEST(ColorManager, SimpleCMYKFormula)
{
    const TPDFRGB black = TPDFSimpleColorManager::SimpleCMYKToRGB(0, 0, 0, 1);
    EXPECT_EQ(black.R + black.G + black.B, 0);
    const TPDFRGB mixed = TPDFSimpleColorManager::SimpleCMYKToRGB(0.5, 0, 1, 0.5);
    EXPECT_DOUBLE_EQ(mixed.R, 0.25);
    EXPECT_DOUBLE_EQ(mixed.G, 0.5);
    EXPECT_DOUBLE_EQ(mixed.B, 0);
}

} // namespace
