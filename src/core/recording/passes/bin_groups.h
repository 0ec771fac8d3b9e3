// Cuts a rectangle of bins into a given number of bin groups.
#pragma once

#include "core/recording/passes/rendering_layout.h"

// The largest group allowed, in bins.
struct ZelBinGroupLimits {
    uint32_t bins = 0;
    uint32_t width = 0;
    uint32_t height = 0;

    bool Allow(uint32_t w, uint32_t h) const { return w <= width && h <= height && uint64_t{w} * h <= bins; }
};

// Appends exactly `groupCount` groups that cover the area, by halving it as evenly as the limits allow. A failure
// appends nothing.
ZelResult AssignBinsToBinGroups(const ZelBinGroupLayout& area, uint32_t groupCount, const ZelBinGroupLimits& limits,
                                ZelBinGroupList& groups);

// The two parts of an area that is cut after `first` columns, or rows.
inline std::array<ZelBinGroupLayout, 2> ZelSplitBins(const ZelBinGroupLayout& area, bool alongX, uint32_t first)
{
    const auto& [x, y, w, h] = area;
    if (alongX) return {{{x, y, first, h}, {x + first, y, w - first, h}}};
    return {{{x, y, w, first}, {x, y + first, w, h - first}}};
}
