// The plan for rendering a subpass in bins: where its attachments lie in GMEM, and how the screen is cut up.
#pragma once

#include "core/objects/geometry.h"
#include "core/objects/resources/resource_types.h"
#include "platform/array.h"
#include "platform/settings/setting_enums.h"

// One attachment as one layout sees it.
struct ZelRenderSurfaceDesc {
    // In memory: the first plane of the view's level.
    ZelTileMode tileMode = ZelTileModeLinear;
    _ZPXPIXELFORMAT format = {}; // the view's
    uint32_t samples = 0;
    uint32_t bytesPerElement = 0;
    uint32_t paddedWidth = 0; // elements
    uint32_t paddedHeight = 0;
    uint32_t layerStride = 0;
    uint32_t rowPitch = 0;

    bool hasFlagBuffer = false;
    uint64_t flagOffset = 0;
    uint32_t flagPitch = 0;
    uint32_t flagLayerStride = 0;
    uint64_t flagSize = 0;

    // In GMEM: for each plane of the format, `gmemLayerCount` blocks of `gmemPlaneSize` bytes. The first three mean
    // nothing in a layout that has no bin size.
    uint64_t gmemOffset = 0;
    uint32_t gmemPitch = 0;
    uint32_t gmemPlaneSize = 0;
    _ZPXPIXELFORMAT gmemFormat = {};
    uint32_t gmemSamples = 0;
    uint32_t gmemBytesPerElement = 0;
    uint32_t gmemLayerCount = 0; // the views that GMEM holds at once

    // Views that are rendered one after the other share a place.
    uint64_t GmemOffsetOfView(uint32_t view) const
    {
        return gmemOffset + (gmemLayerCount > 1 ? uint64_t{gmemPlaneSize} * view : 0);
    }
};

// The bins that one visibility stream covers. In bins, from the first bin of the pass.
struct ZelBinGroupLayout {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t w = 0;
    uint32_t h = 0;

    bool operator==(const ZelBinGroupLayout&) const = default;
};

// There are this many visibility streams, so a larger MaxBinsPerBinGroup counts as this.
constexpr uint32_t ZelMaxBinGroupsPerPass = 16;

struct ZelBinGroupList {
    std::array<ZelBinGroupLayout, ZelMaxBinGroupsPerPass> entries = {};
    uint32_t count = 0;

    void Append(const ZelBinGroupLayout& group)
    {
        assert(count < entries.size());
        entries[count++] = group;
    }
};

// The rectangle of bins that one visibility pass covers.
struct ZelBinningPass {
    uint32_t firstBinX = 0;
    uint32_t firstBinY = 0;
    uint32_t binsX = 0;
    uint32_t binsY = 0;
    ZelBinGroupList groups = {};

    std::span<const ZelBinGroupLayout> Groups() const { return {groups.entries.data(), groups.count}; }
};

struct ZelBinningLayout {
    ZelArray<ZelBinningPass> passes; // room for as many as the settings allow
    uint32_t passCount = 0;
    uint32_t binsX = 0;
    uint32_t binsY = 0;
    uint32_t binWidth = 0; // pixels
    uint32_t binHeight = 0;
    uint32_t maxGroupCount = 0; // of any pass

    std::span<const ZelBinningPass> Passes() const { return {passes.data(), passCount}; }
};

struct ZelRenderingLayout {
    ZelRenderMode mode = ZelRenderMode::Direct; // the best that the plan allows; a recording may choose a lesser one

    // What the bins cover: the smallest attachment, which may be larger than the framebuffer.
    uint32_t width = 0;
    uint32_t height = 0;

    ZelArray<ZelRenderSurfaceDesc> surfaces; // by attachment; all zero for one that is not used
    ZelArray<uint32_t> usedAttachments;      // in increasing order, which is their order in GMEM
    uint32_t usedAttachmentCount = 0;
    ZelBinningLayout binning;

    bool IsBinned() const { return ZelIsBinned(mode); }
    std::span<const uint32_t> UsedAttachments() const { return {usedAttachments.data(), usedAttachmentCount}; }
};

// Where the search for a bin size starts, and how it proceeds. In pixels.
struct ZelMinBinDimension {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t widthStep = 0;
    uint32_t heightStep = 0;
};

// One bin of the loop over a binning pass.
struct ZelBinData {
    uint32_t group = 0;
    uint32_t column = 0; // these two within the group
    uint32_t row = 0;
    uint32_t x = 0; // pixels
    uint32_t y = 0;
    ZelEdgeRect rect = {}; // the whole bin, even where it overhangs the layout
};
