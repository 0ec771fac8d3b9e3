// Checks that rectangles of bins cover a grid.
#pragma once

#include "core/recording/passes/rendering_layout.h"

#include <algorithm>
#include <vector>

inline std::vector<ZelBinGroupLayout> ToVector(const ZelBinGroupList& groups)
{
    return {groups.entries.begin(), groups.entries.begin() + groups.count};
}

// Every bin exactly once, by groups that are not empty, have at most 32 bins, and are at most `maxSide` across and
// down.
inline bool CoversExactly(const std::vector<ZelBinGroupLayout>& groups, uint32_t binsX, uint32_t binsY,
                          uint32_t maxSide)
{
    std::vector<int> hits(binsX * binsY);
    for (const auto& [x, y, w, h] : groups) {
        if (w * h == 0 || w * h > 32 || w > maxSide || h > maxSide || x + w > binsX || y + h > binsY) return false;
        for (uint32_t bin = 0; bin < w * h; bin++)
            hits[(y + bin / w) * binsX + x + bin % w]++;
    }
    return std::ranges::all_of(hits, [](int count) { return count == 1; });
}
