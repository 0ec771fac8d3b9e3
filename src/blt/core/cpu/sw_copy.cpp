/*
 * Carries out a copy on the CPU and tries the quickest way first. ExecSwCopy offers the request to
 * the worker threads, if there are any, and otherwise sends it on by plane or as a whole to
 * ExecSwCopyInternal, which the workers also call for their bands. That function views block
 * formats as plain elements where it can, tries a fast path chosen by format relation, rotation
 * and tiling, and falls back on the pixel copy. The views are built on local duplicates of the
 * surfaces and rectangles.
 */
#include "blt/core/cpu/sw_copy.h"

#include "blt/core/cpu/copy_workers.h"
#include "blt/core/cpu/sw_fast_copy.h"
#include "blt/core/format_pairs.h"
#include "blt/core/pixels/conversions.h"
#include "blt/core/plane_layout.h"

#include <optional>

namespace {

// Only the size of the element counts here. A size without an entry, such as 1 or 12 bytes, keeps
// its format.
_ZPXPIXELFORMAT RawFormatOfElement(_ZPXPIXELFORMAT format)
{
    switch (ZpxBytesPerElement(format)) {
    case 2: return ZPX_FORMAT_R8G8_TYPELESS;
    case 4: return ZPX_FORMAT_R8G8B8A8_TYPELESS;
    case 8: return ZPX_FORMAT_R16G16B16A16_TYPELESS;
    case 16: return ZPX_FORMAT_R32G32B32A32_TYPELESS;
    default: return format;
    }
}

// One side of a copy, which can be seen as raw blocks without touching the caller's records.
class CopySide {
public:
    CopySide(const BltSurface& surface, std::span<BltRect> rects) : m_surface(surface), m_rects(rects) {}

    BltSurface* Surface() { return &m_surface; }
    std::span<BltRect> Rects() const { return m_rects; }

    // Success does not mean that the view changed: a surface that does not qualify stays as it is,
    // and the later paths deal with its real format.
    BltResult ViewAsBlocksIfPossible(const BltSysMem* sysMem, bool raw, _ZPXPIXELFORMAT otherFormat)
    {
        const _ZPXPIXELFORMAT format = m_surface.format;
        const bool bothCompressed = ZpxIsCompressed(format) && ZpxIsCompressed(otherFormat);
        if (!bothCompressed && !(raw && ZpxIsBlockFormat(format))) return BltSuccess;

        const bool packed = ZpxIsPacked422(format);
        // Rectangles that cut through a pixel pair cannot be expressed in blocks.
        if (packed && !BltRectColumnsAreAligned(m_rects, ZpxBlockOf(format).width)) return BltSuccess;
        // Each element of this view stands for two pixels side by side, so columns 4 to 10 become
        // 2 to 5.
        if (packed && !ZpxIsPacked422(otherFormat)) return ViewAs(sysMem, ZPX_FORMAT_R8G8B8A8_TYPELESS, {2, 1});
        return ViewAs(sysMem, RawFormatOfElement(format), ZpxBlockOf(format));
    }

private:
    BltResult ViewAs(const BltSysMem* sysMem, _ZPXPIXELFORMAT format, ZpxBlockShape block)
    {
        // The converted rectangles get storage of their own, because m_rects still refers to the
        // caller's. The span set below points into this array, so the object must outlive its
        // users.
        ZEL_TRY(m_blockRects.Allocate(sysMem, m_rects.size()));
        for (size_t i = 0; i < m_rects.size(); i++)
            m_blockRects[i] = BltRectInBlocks(m_rects[i], block, m_surface.origin);
        m_rects = m_blockRects;

        m_surface.format = format;
        // A partial block at the edge still counts: a width of 10 with blocks of 4 gives 3. The
        // padded sizes are divided without rounding up and so have to be whole blocks already.
        m_surface.width = DivRoundUp(m_surface.width, block.width);
        m_surface.height = DivRoundUp(m_surface.height, block.height);
        m_surface.paddedWidth /= block.width;
        m_surface.paddedHeight /= block.height;
        return BltSuccess;
    }

    BltSurface m_surface;
    std::span<BltRect> m_rects;
    BltArray<BltRect> m_blockRects;
};

bool NeedsPixelWork(const BltExecSwCopy& copy)
{
    const BltCopyFlags& flags = copy.flags;
    // In packed 4:2:2 two neighbouring pixels share their chroma, so an odd column edge would
    // change half a pair.
    const bool splitsPixelPairs = ZpxIsPacked422(copy.dst->format) && !(BltRectColumnsAreAligned(copy.srcRects, 2) &&
                                                                        BltRectColumnsAreAligned(copy.dstRects, 2));
    return flags.blend || flags.linearFilter || flags.colorKey || flags.gdiAlphaBlend || copy.HasRop() ||
           copy.clipRect || copy.src->samples != copy.dst->samples || copy.IsScaled() ||
           BltCopyKeepsOtherAspect(copy) || splitsPixelPairs;
}

// Nothing when no fast path is meant for the copy.
std::optional<BltResult> TryFastPath(const BltDevice& device, const BltExecSwCopy& copy)
{
    using enum BltFormatRelation;
    const BltSurface& src = *copy.src;
    const BltSurface& dst = *copy.dst;
    const BltFormatRelation relation = BltRelationOfFormats(src.format, dst.format);
    if (relation == None || NeedsPixelWork(copy)) return std::nullopt;
    // An error ends the copy in ExecSwCopyInternal, whereas an empty result lets the pixel copy
    // have a try.
    if (!BltPlanesAreMapped(src) || !BltPlanesAreMapped(dst)) return BltErrorBadArgument;

    if (copy.rotation != ZPXROTATION::None) {
        // A rotated copy between different formats gets no fast path and drops to the empty result
        // at the end.
        if (relation == Same) return ExecFastRotatedSwCopy(device, copy);
    } else if (src.IsLinear() && dst.IsLinear()) {
        if (IsAnyOf(relation, Same, PromoteXToAlpha)) return ExecFastSwCopy(*device.SysMem(), copy);
        if (relation == Expand24To32) return ExecFastLinear24bppTo32bppCopy(copy);
    } else if (copy.flags.planarSrc || copy.flags.planarDst) {
        return std::nullopt; // the tiling kernels know one plane
    } else if (src.IsMacrotiled() && dst.IsLinear()) {
        if (IsAnyOf(relation, Same, Swap565, PromoteXToAlpha, Demote32To24)) {
            return device.ExecFastSwCopyMacroTiledInputLinearOutput(copy);
        }
    } else if (src.IsLinear() && dst.IsMacrotiled()) {
        if (!IsAnyOf(relation, PromoteXToAlpha, Demote32To24))
            return device.ExecFastSwCopyLinearInputMacroTiledOutput(copy);
    }
    return std::nullopt;
}

// The parameters are taken by value to give the new pointers something to refer to until the
// nested copy returns.
BltResult CopyBetween(const BltDevice& device, BltExecSwCopy copy, BltSurface src, BltSurface dst)
{
    copy.src = &src;
    copy.dst = &dst;
    return ExecSwCopyInternal(device, copy);
}

BltResult CopyPlanarDepth(const BltDevice& device, const BltExecSwCopy& copy)
{
    const bool depth = IsAnyOf(copy.component, BltCopyComponent::All, BltCopyComponent::Depth);
    const bool stencil = IsAnyOf(copy.component, BltCopyComponent::All, BltCopyComponent::Stencil);
    // The stencil planes are checked before depth is copied, so a missing one does not leave the
    // destination half written.
    if (stencil && (!copy.src->planes[1].hostAddress || !copy.dst->planes[1].hostAddress)) return BltErrorBadArgument;

    if (depth) ZEL_TRY(CopyBetween(device, copy, BltDepthPlaneView(*copy.src), BltDepthPlaneView(*copy.dst)));
    if (!stencil) return BltSuccess;
    return CopyBetween(device, copy, BltStencilPlaneView(*copy.src), BltStencilPlaneView(*copy.dst));
}

} // namespace

BltResult BltDevice::ExecSwCopy(const BltExecSwCopy& copy)
{
    // TryCopy reads both surfaces without a check of its own, so this test has to come first.
    if (!copy.src || !copy.dst) return BltErrorBadArgument;
    if (m_workers) {
        if (const std::optional<BltResult> result = m_workers->TryCopy(copy)) return *result;
    }
    return BltIsPlanarDepth(copy.dst->format) ? CopyPlanarDepth(*this, copy) : ExecSwCopyInternal(*this, copy);
}

BltResult ExecSwCopyInternal(const BltDevice& device, const BltExecSwCopy& request)
{
    if (!request.src || !request.dst) return BltErrorBadArgument;
    if (!request.src->planes[0].hostAddress || !request.dst->planes[0].hostAddress) return BltErrorBadArgument;

    CopySide src(*request.src, request.srcRects);
    CopySide dst(*request.dst, request.dstRects);
    // Moving whole blocks would not turn the pixels inside them, so a rotated copy keeps its real
    // formats.
    if (request.rotation == ZPXROTATION::None) {
        // Each side is given the other's format from the request, not from the view. After the
        // first call the source may already be typeless, and the destination would no longer see
        // two compressed formats.
        ZEL_TRY(src.ViewAsBlocksIfPossible(device.SysMem(), request.flags.raw, request.dst->format));
        ZEL_TRY(dst.ViewAsBlocksIfPossible(device.SysMem(), request.flags.raw, request.src->format));
    }
    BltExecSwCopy copy = request;
    copy.src = src.Surface();
    copy.dst = dst.Surface();
    copy.srcRects = src.Rects();
    copy.dstRects = dst.Rects();

    const std::optional<BltResult> fast = TryFastPath(device, copy);
    // Success and a bad argument are final. After any other error the pixel copy is tried if both
    // formats allow it, and if they do not, that error is returned.
    if (fast && IsAnyOf(*fast, BltSuccess, BltErrorBadArgument)) return *fast;
    if (BltFormatSupportedInSlowPath(copy.src->format) && BltFormatSupportedInSlowPath(copy.dst->format)) {
        return ExecSwPixelCopy(device, copy);
    }
    return fast.value_or(BltErrorNotPossible);
}

// Surfaces count as shared only when their first planes start at the same address, and each source
// rectangle is compared just with the destination rectangle of the same index.
bool BltCopyOverlapsItself(const BltCopyRequest& copy)
{
    if (copy.src->planes[0].hostAddress != copy.dst->planes[0].hostAddress) return false;
    for (uint32_t i = 0; i < copy.RectCount(); i++) {
        // Both rectangles are first turned into rows as they lie in memory, because the two
        // surfaces may have different origins.
        if (BltGetRectIntersection(copy.src->InMemoryRows(copy.srcRects[i]), copy.dst->InMemoryRows(copy.dstRects[i])))
            return true;
    }
    return false;
}
