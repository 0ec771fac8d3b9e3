// Copies on the resolve engine. The source is bound as an attachment in memory and resolved into the destination.
#include "blt/backend/copy/copy.h"
#include "blt/backend/gmem/load_store.h"
#include "blt/core/pixels/conversions.h"

namespace {

constexpr bool NoSwap = true; // the components stay where they are

// Holds its surface by value, so a pass can change planes and formats without touching the
// caller's record. `dstPlane` is the destination plane that receives the result.
struct ResolvePass {
    BltSurface src;
    BltBufferId buffer = BltBufferId::Color0; // what the source is bound as
    uint32_t dstPlane = 0;

    bool IsColor() const { return buffer == BltBufferId::Color0; }
    TavResolveSource Source() const { return {src, buffer}; }
};

bool SubstitutesFormats(const BltExecHwCopy& copy)
{
    return TavOverrideFmtForCopyResolve(*copy.src, *copy.dst, copy.flags.raw);
}

// The second plane is moved into slot 0 because the pass is bound like a surface with a single
// plane, while `dstPlane` 1 sends the result to the stencil of the destination. With substituted
// formats it travels as R8 colour, otherwise as real stencil.
ResolvePass StencilPlanePass(const BltExecHwCopy& copy)
{
    const bool asColor = SubstitutesFormats(copy);
    ResolvePass pass = {*copy.src, asColor ? BltBufferId::Color0 : BltBufferId::Stencil, 1};
    pass.src.planes[0] = pass.src.planes[1];
    pass.src.format = asColor ? ZPX_FORMAT_R8_UNORM : ZPX_FORMAT_S8_UINT;
    return pass;
}

// A copy of stencil alone into a planar format has the stencil pass as its first and only one.
// Otherwise later substitutions override earlier ones: a raw copy takes the destination's format,
// and a planar depth destination then turns both sides into R32_UINT.
ResolvePass FirstPass(const BltExecHwCopy& copy)
{
    const bool planarDepth = BltIsPlanarDepth(copy.dst->format);
    const bool hasStencilPlane = SubstitutesFormats(copy) || ZpxIsDepthOrStencil(copy.src->format);
    if (planarDepth && hasStencilPlane && copy.component == BltCopyComponent::Stencil) return StencilPlanePass(copy);

    TavCopySurfaces surfaces(copy);
    if (SubstitutesFormats(copy)) {
        surfaces.UseRawFormats();
        if (copy.flags.raw) surfaces.src.format = surfaces.dst.format;
        if (planarDepth) surfaces.SetFormats(ZPX_FORMAT_R32_UINT);
    }

    // The test looks at the format after substitution, so a depth source that became R32_UINT is
    // bound as colour.
    if (!ZpxIsDepthOrStencil(surfaces.src.format)) return {surfaces.src, BltBufferId::Color0};
    return {surfaces.src, surfaces.dst.format == ZPX_FORMAT_S8_UINT ? BltBufferId::Stencil : BltBufferId::Depth};
}

// The blit keeps the destination's own format; the substituted one only decides how the source is
// bound.
TavBltExecuteResolveArgs BlitArgs(const BltExecHwCopy& copy)
{
    return {.flags = {.eventOnly = copy.flags2.eventOnly},
            .rects = copy.dstRects,
            .clipRect = copy.clipRect,
            .surface = copy.dst,
            .format = copy.dst->format};
}

} // namespace

// Must cover all that `TavExecCopyResolve` writes. The three single registers are render control,
// sample count and resolve control; ResolveBufferId is counted once per plane.
uint32_t TavSizeOfExecCopyResolve(TavBltDevice& device, const BltExecHwCopy& copy)
{
    constexpr uint32_t OneRegister = Pm4Type4Size(1);
    const uint32_t blit = device.SizeOfSetResolveBuffer(copy.dst->flags.compressed) +
                          device.SizeOfExecuteResolveBlt(BlitArgs(copy).flags, copy.RectCount());

    uint32_t size = FirstPass(copy).Source().SizeOfBind() + 3 * OneRegister +
                    ZpxPlaneCount(copy.dst->format) * (OneRegister + blit);
    if (TavCopyHasStencilPass(copy)) {
        const ResolvePass stencil = StencilPlanePass(copy);
        size += stencil.Source().SizeOfBind() + (stencil.IsColor() ? 0 : OneRegister) + blit;
    }
    return size;
}

void TavExecCopyResolve(TavBltDevice& device, const BltExecHwCopy& copy, Pm4Writer& out)
{
    const BltSurface& dst = *copy.dst;
    const TavBltExecuteResolveArgs blit = BlitArgs(copy);
    const ResolvePass first = FirstPass(copy);

    first.Source().Bind(device, out, NoSwap);
    device.SetReg(out, TavReg::RbRenderCntl, first.Source().RenderCntl());
    device.SetResolveBuffer(out, dst, first.dstPlane);
    device.SetReg(out, TavReg::RbDstSamples, TavDstSampleCode(first.src.samples));
    out.Reg(TavReg::ResolveBufferId, TavResolveBufferOf(first.buffer));
    out.Reg(TavReg::ResolveControl, TavResolveControl{});
    device.ExecuteResolveBlt(out, blit);

    // Plane 0 is done above. The others are resolved from the same binding, so only the buffer and
    // its id change.
    for (uint32_t plane = 1; plane < ZpxPlaneCount(dst.format); plane++) {
        device.SetResolveBuffer(out, dst, TavHardwarePlaneIndex(dst, plane));
        out.Reg(TavReg::ResolveBufferId, TavResolveBufferOf(first.buffer, plane));
        device.ExecuteResolveBlt(out, blit);
    }

    // Render control, sample count and resolve control carry over from the first pass. A colour
    // stencil pass also keeps the buffer id, since substitution made the first pass colour too.
    if (TavCopyHasStencilPass(copy)) {
        const ResolvePass stencil = StencilPlanePass(copy);
        stencil.Source().Bind(device, out, NoSwap);
        if (!stencil.IsColor()) out.Reg(TavReg::ResolveBufferId, TavResolveBufferOf(stencil.buffer));
        device.SetResolveBuffer(out, dst, stencil.dstPlane);
        device.ExecuteResolveBlt(out, blit);
    }
}
