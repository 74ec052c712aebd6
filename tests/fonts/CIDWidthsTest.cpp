/*
 * Tests TPDFCIDWidths, which reads a CID font's W array, and its W2 array for vertical metrics. W
 * mixes "c [w …]" lists with "c1 c2 w" ranges. A parameterised suite parses each case's array text
 * with TPDFStructure and checks one CID's width against the default 1000. Separate tests cover a
 * missing array and vertical metrics, including the fallback from DW2 and half the horizontal
 * width.
 */
#include <vintrel/fonts/CIDWidths.h>

#include <vintrel/reader/PDFObject.h>

#include <gtest/gtest.h>

#include <ostream>

using namespace vintrel;

namespace {

struct TWidthCase
{
    const char* W;
    std::uint32_t CID;
    double Width;
};

// Names each case in test output by its array text and CID.
void PrintTo(const TWidthCase& c, std::ostream* os)
{
    *os << c.W << " CID " << c.CID;
}

class CIDWidthCases : public ::testing::TestWithParam<TWidthCase>
{
};

TEST_P(CIDWidthCases, Width)
{
    TPDFStructure store;
    TPDFCIDWidths widths;
    // 1000 is the default width that every CID without an entry gets.
    widths.Parse(store.ParseObject(GetParam().W)->AsArray(), 1000);
    EXPECT_EQ(widths.Width(GetParam().CID), GetParam().Width) << GetParam().W;
}

// In "[1 [500 600] …]" the list starts at CID 1, so CID 2 takes 600. In "70000 [1 2 3]" CIDs above
// 16 bits are dropped but the walk goes on to "4 [400]". "65534 [1 2 3]" keeps 1 and 2 and drops
// the third.
INSTANTIATE_TEST_SUITE_P(
    Walk, CIDWidthCases,
    ::testing::Values(
        TWidthCase{"[1 [500 600] 10 20 300]", 2, 600},
        TWidthCase{"[1 [500 600] 10 20 300]", 3, 1000},
        TWidthCase{"[1 [500 600] 10 20 300]", 20, 300},
        TWidthCase{"[1 [500 600] 10 20 300]", 21, 1000},
        TWidthCase{"[1 [500 /x 700]]", 3, 700},  // a non-number keeps its slot
        TWidthCase{"[1 [500.9]]", 1, 500},       // fractions dropped
        TWidthCase{"[5 1 300]", 5, 1000},        // c2 < c1 maps nothing
        TWidthCase{"[1 [500] 1 1 700]", 1, 500}, // the first definition wins
        // c2 up to 2^31 is clamped to the 16-bit CIDs, kept as one range.
        TWidthCase{"[0 2147483648 250]", 65535, 250}, TWidthCase{"[0 2147483648 250]", 65536, 1000},
        TWidthCase{"[70000 [1 2 3] 4 [400]]", 4, 400}, TWidthCase{"[65534 [1 2 3]]", 65535, 2},
        // The walk ends at a negative or fractional CID or an incomplete triple.
        TWidthCase{"[-5 [100] 1 [200]]", 1, 1000}, TWidthCase{"[1.5 [100] 1 [200]]", 1, 1000},
        TWidthCase{"[1 [200] 3 4]", 3, 1000}, TWidthCase{"[1 [200] 3 4]", 1, 200}));

TEST(CIDWidths, AbsentArrayUsesTheDefault)
{
    TPDFCIDWidths widths;
    // A null array leaves every CID at the given default.
    widths.Parse(nullptr, 500);
    EXPECT_EQ(widths.Width(7), 500);
}

TEST(CIDWidths, VerticalMetrics)
{
    TPDFStructure store;
    TPDFCIDWidths widths;
    widths.Parse(store.ParseObject("[1 [600]]")->AsArray(), 1000);
    // W2 entries are "c [w1y vx vy …]" lists or "c1 c2 w1y vx vy" ranges. The range 0–70000 is
    // clamped and fills only the CIDs that no earlier entry set.
    widths.ParseVertical(store
                             .ParseObject("[1 [-1100 300 900 -1200 310 910] 5 9 -900 400 800 "
                                          "0 70000 -1 1 1]")
                             ->AsArray(),
                         880, -1000);
    struct TCase
    {
        std::uint32_t CID;
        double W1y, Vx, Vy;
    };
    const TCase cases[] = {{1, -1100, 300, 900},
                           {2, -1200, 310, 910},
                           {7, -900, 400, 800},
                           {0, -1, 1, 1}, // the clamped range fills the rest
                           {65535, -1, 1, 1}};
    for (const TCase& c : cases) {
        double w1y = 0, vx = 0, vy = 0;
        widths.Vertical(c.CID, w1y, vx, vy);
        EXPECT_EQ(w1y, c.W1y) << c.CID;
        EXPECT_EQ(vx, c.Vx) << c.CID;
        EXPECT_EQ(vy, c.Vy) << c.CID;
    }

    // Without W2: DW2 and half the horizontal width.
    TPDFCIDWidths plain;
    plain.Parse(store.ParseObject("[1 [600]]")->AsArray(), 1000);
    // With no W2 array and the default arguments, the test expects vy 880, w1y -1000, and vx half
    // the CID's horizontal width.
    plain.ParseVertical(nullptr);
    double w1y = 0, vx = 0, vy = 0;
    plain.Vertical(1, w1y, vx, vy);
    EXPECT_EQ(w1y, -1000);
    EXPECT_EQ(vx, 300);
    EXPECT_EQ(vy, 880);
    plain.Vertical(2, w1y, vx, vy);
    // CID 2 has no W entry, so vx is half of the default 1000.
    EXPECT_EQ(vx, 500);
}

} // namespace
