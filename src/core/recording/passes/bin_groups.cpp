/*
 * Divides a rectangle of bins among an exact number of groups by recursive search.
 * AssignBinsToBinGroups settles counts of none and one itself and leaves larger ones to
 * AssignByCutting, which cuts the area in two and calls back for each part. Both append to one
 * shared list, and a cut that fails takes its groups off again.
 */
#include "core/recording/passes/bin_groups.h"

#include "common/int_math.h"

#include <cmath>

namespace {

// Rules out only what the search would fail to cover, which it would take exponential time to find out.
bool MayFit(const ZelBinGroupLayout& area, uint32_t groupCount, const ZelBinGroupLimits& limits)
{
    // The most bins that one group can hold inside this area. A 4x4 area under limits of 6 bins
    // and 4x4 gives 6, as 2x3, so two groups cannot cover its 16 bins.
    uint64_t largestGroup = 0;
    for (uint32_t w = 1; w <= std::min(area.w, limits.width); w++)
        largestGroup = std::max(largestGroup, uint64_t{w} * std::min({area.h, limits.height, limits.bins / w}));

    const uint64_t bins = uint64_t{area.w} * area.h;
    // No group may be empty, hence the lower bound. A width or height limit of 0 makes
    // largestGroup 0 and fails here, before it can become a divisor below.
    if (bins < groupCount || bins > largestGroup * groupCount) return false;
    return uint64_t{DivRoundUp(area.w, limits.width)} * DivRoundUp(area.h, limits.height) <= groupCount;
}

bool AssignByCutting(const ZelBinGroupLayout& area, bool alongX, uint32_t groupCount, const ZelBinGroupLimits& limits,
                     ZelBinGroupList& groups)
{
    const uint32_t extent = alongX ? area.w : area.h;
    const float groupsPerBin = static_cast<float>(groupCount) / static_cast<float>(extent);
    const uint32_t countBefore = groups.count;

    for (uint32_t cut = extent / 2; cut > 0; cut--) {
        const auto [first, second] = ZelSplitBins(area, alongX, cut);
        // Shares out the groups by extent, rounded to the nearest: with 3 groups for 5 columns, a
        // cut at 2 gives the first part 1 and the second 2.
        const auto firstCount = static_cast<uint32_t>(std::fma(groupsPerBin, static_cast<float>(cut), 0.5f));
        if (!MayFit(second, groupCount - firstCount, limits)) continue;

        if (AssignBinsToBinGroups(first, firstCount, limits, groups) == ZelSuccess &&
            AssignBinsToBinGroups(second, groupCount - firstCount, limits, groups) == ZelSuccess) {
            return true;
        }
        groups.count = countBefore;
    }
    return false;
}

} // namespace

ZelResult AssignBinsToBinGroups(const ZelBinGroupLayout& area, uint32_t groupCount, const ZelBinGroupLimits& limits,
                                ZelBinGroupList& groups)
{
    // Reached with a real area when the share of a narrow cut rounds to 0. The failure makes the
    // search drop that cut.
    if (groupCount == 0) return area.w == 0 && area.h == 0 ? ZelSuccess : ZelErrorGeneral;
    if (!MayFit(area, groupCount, limits)) return ZelErrorGeneral;

    // For one group, MayFit is exact.
    if (groupCount == 1) {
        groups.Append(area);
        return ZelSuccess;
    }

    const bool wide = area.w > area.h;
    const bool assigned = AssignByCutting(area, wide, groupCount, limits, groups) ||
                          AssignByCutting(area, !wide, groupCount, limits, groups);
    return assigned ? ZelSuccess : ZelErrorGeneral;
}
