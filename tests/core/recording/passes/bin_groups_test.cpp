/*
 * Checks how AssignBinsToBinGroups splits a grid of bins into a given number of rectangular groups
 * within Limits, first on two grids worked out by hand, then on a sweep of all grids of up to 600
 * bins.
 */
#include "core/recording/passes/bin_groups.h"
#include "support/bin_cover.h"

#include <gtest/gtest.h>

namespace {

constexpr ZelBinGroupLimits Limits = {.bins = 32, .width = 15, .height = 15};

TEST(BinGroups, EachPartOfACutGetsItsShareOfTheGroups)
{
    // 8 bins get 8 groups and 9 bins the other 8; the spare bin ends up in the last group.
    ZelBinGroupList groups;
    ASSERT_EQ(AssignBinsToBinGroups({0, 0, 17, 1}, 16, Limits, groups), ZelSuccess);
    ASSERT_EQ(groups.count, 16u);
    for (uint32_t i = 0; i < 15; i++)
        EXPECT_EQ(groups.entries[i], (ZelBinGroupLayout{i, 0, 1, 1}));
    EXPECT_EQ(groups.entries[15], (ZelBinGroupLayout{15, 0, 2, 1}));

    // A square is cut between rows first.
    groups = {};
    ASSERT_EQ(AssignBinsToBinGroups({1, 2, 4, 4}, 4, Limits, groups), ZelSuccess);
    EXPECT_EQ(ToVector(groups),
              (std::vector<ZelBinGroupLayout>{{1, 2, 2, 2}, {3, 2, 2, 2}, {1, 4, 2, 2}, {3, 4, 2, 2}}));
}

TEST(BinGroups, EveryGridGetsAnExactCoverOrNothing)
{
    // Sixteen groups of at most 32 bins hold 512, so going to 600 also takes in grids that must be
    // refused.
    for (uint32_t x = 1; x <= 600; x++) {
        for (uint32_t y = 1; x * y <= 600; y++) {
            ZelBinGroupList groups;
            if (AssignBinsToBinGroups({0, 0, x, y}, 16, Limits, groups) == ZelSuccess) {
                ASSERT_EQ(groups.count, 16u);
                ASSERT_TRUE(CoversExactly(ToVector(groups), x, y, 15)) << x << " x " << y;
            } else {
                ASSERT_EQ(groups.count, 0u);
                // Refusal is not accepted here: 20 x 20 is 400 bins, well under 512, and 32 bins
                // give each group two.
                ASSERT_FALSE(x * y >= 32 && x <= 20 && y <= 20) << x << " x " << y << " has room to spare";
            }
        }
    }
}

} // namespace
