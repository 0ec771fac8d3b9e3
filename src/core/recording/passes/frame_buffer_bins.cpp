// The choice of a layout's bin size, and the arrangement of its bins into binning passes and bin groups.

#include "common/int_math.h"
#include "core/recording/passes/bin_groups.h"
#include "core/recording/passes/frame_buffer.h"
#include "device/device.h"
#include "platform/debug_output.h"
#include "platform/settings/settings.h"

#include <cmath>

namespace {

// The starting value of the search, which also shows afterwards that no size was accepted.
constexpr float NoCost = 0x1p32f;
constexpr float SingleBinCost = 1.0f; // nothing is cheaper
constexpr float AspectPenalty = 0.05f;

// What one attachment takes of GMEM for a given bin size, in bytes.
struct GmemFootprint {
    // Each of these is computed from the one before. Members are initialised in the order of
    // declaration, so that order must stay.
    uint64_t pitch;
    uint64_t planeSize;
    uint64_t total;

    // With 4 bytes per element, one sample and a 96x20 bin, the pitch is 384 and a plane 7680
    // bytes, or 8192 when aligned to 4096. Two layers of one plane then take 16384.
    GmemFootprint(const ZelRenderSurfaceDesc& surface, uint32_t width, uint32_t height, uint32_t alignment)
        : pitch(uint64_t{surface.gmemBytesPerElement} * width * surface.gmemSamples),
          planeSize(AlignUp(pitch * height, alignment)),
          total(planeSize * surface.gmemLayerCount * ZpxPlaneCount(surface.gmemFormat))
    {
    }
};

// Adds up the same footprints that PlaceInGmem lays out, so a bin size that passes the budget here
// also fits once placed.
uint64_t CalcGmemSize(const ZelRenderingLayout& layout, uint32_t width, uint32_t height, uint32_t alignment)
{
    uint64_t size = 0;
    for (const uint32_t attachment : layout.UsedAttachments())
        size += GmemFootprint(layout.surfaces[attachment], width, height, alignment).total;
    return size;
}

// Packs the attachments one behind the other for the bin size already chosen: if the first takes
// 16384 bytes, the second starts at 16384.
void PlaceInGmem(ZelRenderingLayout& layout, uint32_t alignment)
{
    uint64_t offset = 0;
    for (const uint32_t attachment : layout.UsedAttachments()) {
        ZelRenderSurfaceDesc& surface = layout.surfaces[attachment];
        const GmemFootprint footprint(surface, layout.binning.binWidth, layout.binning.binHeight, alignment);
        surface.gmemOffset = offset;
        surface.gmemPitch = Low32(footprint.pitch);
        surface.gmemPlaneSize = Low32(footprint.planeSize);
        offset += footprint.total;
    }
}

// The number of bins, with a surcharge for long thin ones. The rounding decides ties, so it is spelt out.
float BinCost(const ZelRenderingLayout& layout, uint32_t width, uint32_t height)
{
    // Bins cut off by the right or bottom edge count in full: 1920x1080 in bins of 256x256 makes 8
    // x 5 = 40.
    const uint32_t bins = DivRoundUp(layout.width, width) * DivRoundUp(layout.height, height);
    const auto cost = static_cast<float>(bins);
    // A single bin escapes the surcharge whatever its shape, so its cost is exactly SingleBinCost
    // and the search can stop on an exact comparison.
    if (bins < 2) return cost;

    const float aspect = static_cast<float>(std::max(width, height)) / static_cast<float>(std::min(width, height));
    // Each whole step of the aspect ratio beyond 1:1 adds 5%, so 12 bins of 3:1 cost about 13.2.
    return std::fma(cost, std::fma(aspect, AspectPenalty, -AspectPenalty), cost);
}

// Moves on to the next candidate, if there is one.
bool Advance(uint32_t& size, uint32_t step, uint32_t max)
{
    // Comparing with the room left avoids the overflow that size + step could have, but needs size
    // <= max on entry. A step of 0 ends the search instead of repeating one candidate for ever.
    if (step == 0 || step > max - size) return false;
    size += step;
    return true;
}

// Halves a pass across its longer side, and returns the second half.
ZelBinningPass SplitOff(ZelBinningPass& pass)
{
    // The kept half gets the odd bin, so 5 columns become 3 and 2, and a square pass is cut
    // between columns. The longer side must have at least 2 bins, or the second half would be
    // empty.
    const bool alongX = pass.binsX >= pass.binsY;
    const auto [kept, rest] = ZelSplitBins({pass.firstBinX, pass.firstBinY, pass.binsX, pass.binsY}, alongX,
                                           DivRoundUp(alongX ? pass.binsX : pass.binsY, 2));
    pass = {kept.x, kept.y, kept.w, kept.h};
    return {rest.x, rest.y, rest.w, rest.h};
}

} // namespace

void ZelFrameBuffer::CalcBinDimension(ZelRenderingLayout& layout) const
{
    const ZelSettings& settings = Settings();
    // The inner minimum stops the budget at 0 when the cache reserve exceeds GMEM, where a plain
    // subtraction would wrap around.
    const uint32_t budget = settings.GmemSize - std::min(settings.GmemSize, Device()->HwGmemReservedForCache());
    ZelMinBinDimension min = {settings.MinBinWidth, settings.MinBinHeight, settings.BinWidthStep,
                              settings.BinHeightStep};
    HwOverrideBinMinDimensions(layout, min);

    float bestCost = NoCost;
    const auto tryHeights = [&](uint32_t width) {
        uint32_t height = min.height;
        do {
            // In a do-while loop, continue jumps to the condition, so a rejected height still
            // moves on to the next one.
            if (!HwValidateBinDimensions(layout, width, height)) continue;
            // The footprint does not shrink as height grows, so no taller bin of this width can
            // fit either. The outer loop goes on with the next width.
            if (CalcGmemSize(layout, width, height, settings.GmemAlignment) > budget) return;

            // Among equals the later, and so the larger, bin wins.
            if (const float cost = BinCost(layout, width, height); cost <= bestCost) {
                bestCost = cost;
                layout.binning.binWidth = width;
                layout.binning.binHeight = height;
            }
        } while (bestCost != SingleBinCost && Advance(height, min.heightStep, settings.MaxBinHeight));
    };

    // Gives Advance the size <= max that it relies on. If a minimum exceeds its maximum nothing is
    // tried, and the layout becomes direct below.
    if (min.width <= settings.MaxBinWidth && min.height <= settings.MaxBinHeight) {
        uint32_t width = min.width;
        do {
            tryHeights(width);
        } while (bestCost != SingleBinCost && Advance(width, min.widthStep, settings.MaxBinWidth));
    }

    if (bestCost == NoCost) {
        ZEL_PERF_MSG("Could not determine a valid bin configuration, falling back to less optimal path");
        layout.mode = ZelRenderMode::Direct;
        return;
    }
    PlaceInGmem(layout, settings.GmemAlignment);
}

void ZelFrameBuffer::FormBinGroups(ZelRenderingLayout& layout) const
{
    ZelBinningLayout& binning = layout.binning;
    binning.binsX = DivRoundUp(layout.width, binning.binWidth);
    binning.binsY = DivRoundUp(layout.height, binning.binHeight);

    const ZelBinningPass wholeGrid = {.binsX = binning.binsX, .binsY = binning.binsY};
    binning.passes[0] = wholeGrid;
    // A failed FormBinPass may already have split the grid and filled some passes, which is why
    // the fallback resets the pass count and the first pass instead of adding to them.
    if (layout.mode != ZelRenderMode::HwVizBinning || FormBinPass(binning, 0) != ZelSuccess) {
        // Without visibility streams a group can have any size.
        layout.mode = ZelRenderMode::Binning;
        binning.passCount = 1;
        binning.passes[0] = wholeGrid;
        binning.passes[0].groups.Append({0, 0, binning.binsX, binning.binsY});
    }

    for (const ZelBinningPass& pass : binning.Passes())
        binning.maxGroupCount = std::max(binning.maxGroupCount, pass.groups.count);
}

// Groups the bins of a pass, splitting off further passes until that succeeds.
ZelResult ZelFrameBuffer::FormBinPass(ZelBinningLayout& binning, uint32_t index) const
{
    ZelBinningPass& pass = binning.passes[index];
    if (GroupBins(pass) == ZelSuccess) return ZelSuccess;
    // Gives up when no pass is left in the array or when a single bin still cannot be grouped.
    if (binning.passCount == binning.passes.size() || (pass.binsX < 2 && pass.binsY < 2)) return ZelErrorGeneral;

    // The slot is claimed before the recursion, so further splits of the first half take later
    // ones. They can use up the array, in which case the second half fails if it needs a split
    // too.
    const uint32_t second = binning.passCount++;
    binning.passes[second] = SplitOff(pass);
    ZEL_TRY(FormBinPass(binning, index));
    return FormBinPass(binning, second);
}

ZelResult ZelFrameBuffer::GroupBins(ZelBinningPass& pass) const
{
    const ZelSettings& settings = Settings();
    const uint32_t maxGroups = std::min(settings.MaxBinsPerBinGroup, ZelMaxBinGroupsPerPass);

    // With few enough bins each gets a group of its own. Positions count from the pass's own
    // corner: in a pass 4 bins wide, bin 6 is at column 2, row 1.
    if (const uint32_t bins = pass.binsX * pass.binsY; bins <= maxGroups) {
        for (uint32_t bin = 0; bin < bins; bin++)
            pass.groups.Append({bin % pass.binsX, bin / pass.binsX, 1, 1});
        return ZelSuccess;
    }
    // The hardware's own arrangement is tried first. It leaves the list empty on failure, so the
    // general search below can append from the start.
    if (HwAssignBinsToBinGroups(pass.binsX, pass.binsY, maxGroups, pass.groups) == ZelSuccess) return ZelSuccess;

    const ZelBinGroupLimits limits = {settings.BinGroupAssignLimit, settings.BinGroupAssignLimitX,
                                      settings.BinGroupAssignLimitY};
    // Asks for exactly maxGroups groups. There are more bins than that here, as smaller passes
    // have returned above, so no group need go empty.
    return AssignBinsToBinGroups({0, 0, pass.binsX, pass.binsY}, maxGroups, limits, pass.groups);
}
