// Which clears the resolve engine can do, as a fill or on the side of a store.
#pragma once

#include "blt/backend/device.h"

// Where a clear goes. The surfaces that are tested are those in memory even when it goes to GMEM.
struct TavClearArea {
    std::span<const BltRect> rects = {};
    bool gmemTarget = false;
    bool wholeBin = false; // no window is written, so the first rectangle must cover the surface
    bool skipWholeTest = false;
};

// Of `fill`, these two read only what is to be written, not where.
bool TavCanUseResolveColorClear(const TavBltDevice& device, const BltExecColorFill& fill, const BltSurface& surface,
                                const TavClearArea& area);
bool TavCanUseResolveDepthClear(const TavBltDevice& device, const BltExecDepthFill& fill, const BltSurface& depth,
                                const BltSurface& stencil, const TavClearArea& area);

// Whether the rectangle consists of whole resolve blocks in every plane of the format.
bool TavRectAlignedInAllPlanes(const BltRect& rect, _ZPXPIXELFORMAT format);
