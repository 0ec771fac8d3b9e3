/*
 * Divides the bins of a binning pass into rectangular groups by trying three ways in turn. A table
 * of hand-picked covers is asked first, then an even grid, and last a search over repeated
 * straight cuts. A way that succeeds appends its groups to the caller's list and ends the search,
 * while one that fails appends nothing, so the next starts from the same list.
 */
#include "backend/cmdstream/passes/bin_group_cover.h"

#include "common/int_math.h"
#include "core/recording/passes/bin_groups.h"

namespace {

// A stream has one visibility bit for each bin of its group.
constexpr ZelBinGroupLimits SmallGroupLimits = {.bins = 32, .width = 15, .height = 15};
constexpr ZelBinGroupLimits LargeGroupLimits = {.bins = 32, .width = 32, .height = 32};
constexpr uint32_t MaxBinsPerPass = ZelMaxBinGroupsPerPass * SmallGroupLimits.bins;

// Small passes whose groups were chosen by hand.
struct FixedCover {
    uint32_t binsX;
    uint32_t binsY;
    std::span<const ZelBinGroupLayout> groups;
};

constexpr ZelBinGroupLayout Cover2x2[] = {{0, 0, 2, 2}};
constexpr ZelBinGroupLayout Cover4x4[] = {{0, 0, 2, 2}, {0, 2, 2, 2}, {2, 0, 2, 2}, {2, 2, 2, 2}};
// Eight groups of at most 2 bins. With 8 groups to spend, the best grid for 5x3 has 2 columns and
// 3 rows, and its larger groups hold 3 bins.
constexpr ZelBinGroupLayout Cover5x3[] = {{0, 0, 2, 1}, {2, 0, 1, 1}, {2, 1, 1, 2}, {0, 1, 2, 1},
                                          {3, 1, 2, 1}, {0, 2, 2, 1}, {3, 2, 2, 1}, {3, 0, 2, 1}};
constexpr FixedCover FixedCovers[] = {{2, 2, Cover2x2}, {4, 4, Cover4x4}, {5, 3, Cover5x3}};

bool CoverFromTable(uint32_t binsX, uint32_t binsY, uint32_t maxGroups, ZelBinGroupList& groups)
{
    for (const FixedCover& cover : FixedCovers) {
        if (cover.binsX != binsX || cover.binsY != binsY || cover.groups.size() > maxGroups) continue;
        for (const ZelBinGroupLayout& group : cover.groups)
            groups.Append(group);
        return true;
    }
    return false;
}

// Columns and rows of nearly equal groups. Every bin of a group reads the group's whole stream, so the grid with the
// smallest groups wins, and among those the one with the squarest.
bool CoverWithGrid(uint32_t binsX, uint32_t binsY, uint32_t maxGroups, const ZelBinGroupLimits& limits,
                   ZelBinGroupList& groups)
{
    uint32_t bestColumns = 0;
    uint32_t bestRows = 0;
    std::pair<uint32_t, uint32_t> bestCost = {UINT32_MAX, UINT32_MAX};
    // With `maxGroups` 0 the loop has no round and the cover fails. Otherwise `columns` stays
    // within `maxGroups`, which keeps `rows` at 1 or more for the division below.
    for (uint32_t columns = 1; columns <= std::min(binsX, maxGroups); columns++) {
        const uint32_t rows = std::min(binsY, maxGroups / columns);
        const uint32_t w = DivRoundUp(binsX, columns);
        const uint32_t h = DivRoundUp(binsY, rows);
        // `w` and `h` are those of the largest group. The pairs compare by bin count first, then
        // by w + h, and a tie keeps the grid with fewer columns.
        if (const std::pair cost = {w * h, w + h}; limits.Allow(w, h) && cost < bestCost) {
            bestCost = cost;
            bestColumns = columns;
            bestRows = rows;
        }
    }

    for (uint32_t row = 0; row < bestRows; row++) {
        for (uint32_t column = 0; column < bestColumns; column++) {
            // Neighbours compute their shared edge by the same formula, so groups neither overlap
            // nor leave a gap. 5 bins in 2 columns start at 0 and 2 and are 2 and 3 wide.
            const uint32_t x = binsX * column / bestColumns;
            const uint32_t y = binsY * row / bestRows;
            groups.Append({x, y, binsX * (column + 1) / bestColumns - x, binsY * (row + 1) / bestRows - y});
        }
    }
    return bestRows != 0;
}

// For the nearly full passes that no grid fits: the fewest groups that repeated straight cuts can leave.
class FewestGroups {
public:
    FewestGroups(uint32_t binsX, uint32_t binsY, const ZelBinGroupLimits& limits) : m_binsX(binsX)
    {
        // Sizes are filled in ascending order because BestCut reads the counts of both smaller
        // parts from the table.
        for (uint32_t h = 1; h <= binsY; h++) {
            for (uint32_t w = 1; w <= binsX; w++)
                m_best[Index(w, h)] = limits.Allow(w, h) ? Cut{.groupCount = 1} : BestCut({0, 0, w, h});
        }
    }

    uint32_t Count(const ZelBinGroupLayout& area) const { return m_best[Index(area.w, area.h)].groupCount; }

    void Append(const ZelBinGroupLayout& area, ZelBinGroupList& groups) const
    {
        const Cut& cut = m_best[Index(area.w, area.h)];
        if (cut.groupCount == 1) return groups.Append(area);

        for (const ZelBinGroupLayout& part : ZelSplitBins(area, cut.alongX, cut.position))
            Append(part, groups);
    }

private:
    struct Cut {
        uint16_t groupCount = UINT16_MAX;
        uint16_t position = 0;
        bool alongX = false;
    };

    uint32_t Index(uint32_t w, uint32_t h) const { return (h - 1) * m_binsX + (w - 1); }

    Cut BestCut(const ZelBinGroupLayout& area) const
    {
        Cut best;
        for (const bool alongX : {true, false}) {
            // Cuts at p and at w - p leave parts of the same sizes, so half the range is enough.
            // Starting in the middle lets the most even cut win a tie within a direction.
            for (auto position = static_cast<uint16_t>((alongX ? area.w : area.h) / 2); position > 0; position--) {
                const auto [first, second] = ZelSplitBins(area, alongX, position);
                const auto count = static_cast<uint16_t>(Count(first) + Count(second));
                if (count < best.groupCount) best = {count, position, alongX};
            }
        }
        return best;
    }

    uint32_t m_binsX;
    std::array<Cut, MaxBinsPerPass> m_best; // for each size of rectangle within the pass
};

} // namespace

ZelResult TavCoverWithBinGroups(uint32_t binsX, uint32_t binsY, uint32_t maxGroups, bool largeGroups,
                                ZelBinGroupList& groups)
{
    // Also bounds the table in FewestGroups, which has an entry for each size up to the whole
    // pass. 64 bits keep two large counts from wrapping round to a small product.
    if (binsX == 0 || binsY == 0 || uint64_t{binsX} * binsY > MaxBinsPerPass) return ZelErrorGeneral;

    const ZelBinGroupLimits& limits = largeGroups ? LargeGroupLimits : SmallGroupLimits;
    if (CoverFromTable(binsX, binsY, maxGroups, groups)) return ZelSuccess;
    if (CoverWithGrid(binsX, binsY, maxGroups, limits, groups)) return ZelSuccess;

    const ZelBinGroupLayout pass = {0, 0, binsX, binsY};
    const FewestGroups fewest(binsX, binsY, limits);
    // Counting before the first append keeps the list unchanged on failure. Take 11x11 bins with
    // the small limits and 5 groups: each grid has a group of 33 bins or more, but a cut into 11x5
    // and 11x6 leaves parts that need only 2 and 3 groups.
    if (fewest.Count(pass) > maxGroups) return ZelErrorGeneral;
    fewest.Append(pass, groups);
    return ZelSuccess;
}
