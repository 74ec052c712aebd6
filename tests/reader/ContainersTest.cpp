/*
 * Checks that TVTLSortedUniqueIntegerList adds, finds, counts and clears values across the whole
 * int32 range. Also checks that TVintrelStringList finds the first of duplicate strings before and
 * after Sort.
 */
#include "vintrel/reader/Containers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vintrel;

namespace {

TEST(Containers, IntegerSetIsSparseAndReportsNewValues)
{
    TVTLSortedUniqueIntegerList set;
    // The values cover zero, negatives and both int32 limits, and 65535 and 65536 differ in their
    // upper 16 bits.
    const std::int32_t values[] = {0, 65535, 65536, -1, 2000000000,
                                   std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max()};
    for (std::int32_t v : values) {
        EXPECT_FALSE(set.Contains(v)) << v;
        EXPECT_TRUE(set.Add(v)) << v;
        EXPECT_FALSE(set.Add(v)) << v;
        EXPECT_TRUE(set.Contains(v)) << v;
    }
    EXPECT_EQ(set.Count(), std::size(values));
    EXPECT_FALSE(set.Contains(1));
    set.Clear();
    EXPECT_FALSE(set.Contains(0));
}

TEST(Containers, StringListFindsBeforeAndAfterSorting)
{
    TVintrelStringList list;
    list.Add("CID:7");
    list.Add("Default");
    list.Add("CID:10");
    list.Add("CID:7"); // a duplicate: the first one is found
    EXPECT_EQ(list.IndexOf("CID:7"), 0);
    EXPECT_EQ(list.IndexOf("missing"), -1);
    // The sort is by bytes: "CID:10" precedes "CID:7" because '1' < '7'. The order becomes CID:10,
    // CID:7, CID:7, Default, and IndexOf returns the first CID:7.
    list.Sort();
    EXPECT_EQ(list[0].Text, "CID:10");
    EXPECT_EQ(list.IndexOf("Default"), 3);
    EXPECT_EQ(list.IndexOf("CID:7"), 1);
    EXPECT_EQ(list.ObjectOf("missing"), nullptr);
}

} // namespace
