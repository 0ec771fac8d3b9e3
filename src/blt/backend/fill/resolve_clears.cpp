#include "blt/backend/fill/resolve_clears.h"

#include "blt/core/format_pairs.h"

namespace {

// The engine masks whole bytes, and these formats have channels that share one, or are video formats.
bool IsPacked(_ZPXPIXELFORMAT format)
{
    constexpr BltFormatRun Runs[] = {
        {ZPX_FORMAT_R10G10B10A2_TYPELESS, ZPX_FORMAT_R11G11B10_FLOAT},
        {ZPX_FORMAT_R1_UNORM, ZPX_FORMAT_R9G9B9E5_SHAREDEXP},
        {ZPX_FORMAT_B5G6R5_UNORM, ZPX_FORMAT_B5G5R5A1_UNORM},
        {ZPX_FORMAT_AYUV, ZPX_FORMAT_B4G4R4A4_UNORM},
        {ZPX_FORMAT_YCBCR_PLANAR_504, ZPX_FORMAT_NV12_ALT},
        {ZPX_FORMAT_R4G4B4A4_UNORM_PACK16, ZPX_FORMAT_R5G5B5A1_UNORM_PACK16},
        {ZPX_FORMAT_R10G10B10A2_SNORM_REVERSED, ZPX_FORMAT_R10G10B10X2_UNORM},
        {ZPX_FORMAT_B5G6R5_UNORM_PACK16, ZPX_FORMAT_YUVA},
        {ZPX_FORMAT_YCrCb_420_SP_ALT, ZPX_FORMAT_PLANE_CBCR16},
    };
    return IsAnyOf(format, ZPX_FORMAT_R10G10B10_XR_BIAS_A2_UNORM, ZPX_FORMAT_B5G5R5X1_UNORM, ZPX_FORMAT_PLANE_8,
                   ZPX_FORMAT_KXB3) ||
           BltIsInAnyRun(format, Runs);
}

// The chroma subsampling that the engine's alignment depends on.
ZpxPlaneShift ChromaShift(_ZPXPIXELFORMAT format)
{
    if (format == ZPX_FORMAT_NV11) return {.x = 2};
    const bool halfSize = ZpxIsMultiPlanar(format) && !IsAnyOf(format, ZPX_FORMAT_420_OPAQUE, ZPX_FORMAT_KXB3);
    return halfSize ? ZpxPlaneShift{1, 1} : ZpxPlaneShift{};
}

bool AllowsWholeBin(const TavBltDevice& device, const BltSurface& surface, const TavClearArea& area)
{
    if (!area.wholeBin) return true;
    if (device.IsRevision(ZelGpuModel::Quen, 100)) return false;
    return area.skipWholeTest || area.rects.empty() || BltRectCoversEntireSurface(area.rects[0], surface);
}

// The edges that must fall on resolve blocks. A clear of the whole surface may run on into its padding.
BltRect EdgesToAlign(const BltRect& rect, const BltSurface& surface, bool gmemTarget, bool color)
{
    const bool bottomLeft = surface.origin == BltSurfaceOrigin::BottomLeft;
    const BltRect padded = BltRect::OfSize(surface.paddedWidth, surface.paddedHeight);
    if (surface.origin != BltSurfaceOrigin::TopLeft && (!bottomLeft || (gmemTarget && color)))
        return {rect.left, rect.top, padded.right, padded.bottom};

    // A bottom-left surface in memory counts as covered only by {0, 0, width, height}, with its rows given downwards.
    BltRect edges = gmemTarget ? rect : surface.InMemoryRows(rect);
    if (gmemTarget || !bottomLeft || rect.top == 0) ExpandFullSurfaceRectToIncludePadding(edges, surface);
    return edges;
}

// The pixels of a compressed surface in memory can only be cleared whole.
bool ClearsWholePixels(const BltExecDepthFill& fill, const BltSurface& depth, const BltSurface& stencil)
{
    const bool allStencilBits = fill.stencilMask == BltAllStencilBits;
    if (fill.flags.separateStencil) return !stencil.flags.compressed || allStencilBits;

    const bool packed = IsAnyOf(depth.format, ZPX_FORMAT_D32_FLOAT_S8X24_UINT, ZPX_FORMAT_D24_UNORM_S8_UINT,
                                ZPX_FORMAT_S8_UINT_D24_UNORM, ZPX_FORMAT_D32_SFLOAT_S8_UINT);
    return !depth.flags.compressed || !packed || (fill.flags.writeDepth == fill.flags.writeStencil && allStencilBits);
}

} // namespace

bool TavRectAlignedInAllPlanes(const BltRect& rect, _ZPXPIXELFORMAT format)
{
    const auto [x, y] = ChromaShift(format);
    return TavRectAligned(rect) && TavRectAligned({rect.left >> x, rect.top >> y, rect.right >> x, rect.bottom >> y});
}

bool TavCanUseResolveColorClear(const TavBltDevice& device, const BltExecColorFill& fill, const BltSurface& surface,
                                const TavClearArea& area)
{
    if (fill.HasRop() || fill.flags.colorInfoBit11 || !AllowsWholeBin(device, surface, area)) return false;

    const bool canMask = !IsPacked(surface.format) && (area.gmemTarget || !surface.flags.compressed);
    if (fill.channelMask != BltAllChannels && !canMask) return false;

    return std::ranges::all_of(area.rects, [&](const BltRect& rect) {
        return TavRectAlignedInAllPlanes(EdgesToAlign(rect, surface, area.gmemTarget, true), surface.format);
    });
}

bool TavCanUseResolveDepthClear(const TavBltDevice& device, const BltExecDepthFill& fill, const BltSurface& depth,
                                const BltSurface& stencil, const TavClearArea& area)
{
    // One blit writes one buffer, and has no mask for the bits of the stencil.
    const BltDepthFillFlags& flags = fill.flags;
    if (flags.writeStencil && (fill.stencilMask != BltAllStencilBits || (flags.writeDepth && flags.separateStencil)))
        return false;
    if (!AllowsWholeBin(device, depth, area)) return false;
    if (!area.gmemTarget && !ClearsWholePixels(fill, depth, stencil)) return false;

    return std::ranges::all_of(area.rects, [&](const BltRect& rect) {
        return TavRectAligned(EdgesToAlign(rect, flags.separateStencil ? stencil : depth, area.gmemTarget, false));
    });
}
