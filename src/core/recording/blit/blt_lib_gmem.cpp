// The commands that move an attachment between memory and GMEM. They describe one bin, and are replayed for each.

#include "core/recording/blit/blt_emit.h"
#include "core/recording/passes/frame_buffer.h"
#include "device/device.h"
#include "device/gpu_adapter.h"
#include "platform/settings/settings.h"

namespace {

// An element of exactly 16 bytes, such as four 32-bit channels, still loads.
constexpr uint32_t MaxLoadElementBytes = 16;
constexpr BltResult ElementTooWide{3};
constexpr BltResult FlagResetFailed = BltErrorInvalidState;

// Both kinds of memory surface use this set, so a compressed target looks the same to the blit
// library whether it is stored to or resolved into.
constexpr BltSurfaceFlags FullyCompressed = {.compressed = true, .compressionBit2 = true, .compressionBit3 = true};

// Load and Store share these flags. The setting is inverted: the registers are written only while
// BltResolveLoadOption is on.
BltStaticSetup::Flags StaticFlags(const ZelSettings& settings)
{
    return {.skipCacheSize = true, .skipRegisters = !settings.BltResolveLoadOption};
}

// Describes one layer of the attachment in memory. The area comes from the rendering layout, while
// pitches, padding and tiling come from the attachment's own description.
BltSurface MemorySurface(const ZelRenderTargetView& target, const ZelRenderSurfaceDesc& desc,
                         const ZelRenderingLayout& layout, uint32_t view)
{
    BltSurface surface = {.flags = desc.hasFlagBuffer ? FullyCompressed : BltSurfaceFlags{},
                          .width = layout.width,
                          .height = layout.height,
                          .paddedHeight = desc.paddedHeight,
                          .paddedWidth = desc.paddedWidth,
                          .samples = desc.samples,
                          .format = desc.format,
                          .tiling = ToBltTiling(desc.tileMode)};

    BltPlane& plane = surface.planes[0];
    // Each view has its own layer, counted from the target's address: with a stride of 0x10000,
    // view 2 starts 0x20000 bytes in. The product is formed in 64 bits, so that a high layer of a
    // large image does not wrap.
    plane.gpuAddress = target.gpuAddress + uint64_t{desc.layerStride} * view;
    plane.pitch = desc.rowPitch;
    plane.slicePitch = desc.layerStride;
    // Flags advance by their own layer stride, not by that of the pixels. Without a flag buffer
    // these fields keep their defaults, in step with the empty surface flags above.
    if (desc.hasFlagBuffer) {
        plane.flagAddress = target.flagGpuAddress + uint64_t{desc.flagLayerStride} * view;
        plane.flagPitch = desc.flagPitch;
        plane.flagSlicePitch = desc.flagLayerStride;
        plane.flagSize = Low32(desc.flagSize);
    }
    return surface;
}

// A resolve attachment has no description of its own in the layout.
BltSurface ResolveSurface(const ZelRenderTargetView& target, const ZelRenderingLayout& layout, uint32_t view)
{
    const ZelResource& resource = *target.resource;
    // The format is the resource's own, not that of the view.
    const ZelBltImage image = {&resource, target.mipLevel, ZelAspectColor, resource.Format()};

    BltSurface surface;
    ZelBltLib::SetupBltSurface(surface, image, target.baseLayer + view);
    // The size set up from the image gives way to the rendered area, so these two lines have to
    // follow SetupBltSurface.
    surface.width = layout.width;
    surface.height = layout.height;
    // Widens a plain compressed mark to the full set that MemorySurface uses.
    if (surface.flags.compressed) surface.flags = FullyCompressed;
    return surface;
}

// Describes the attachment's place in the bin, with the bin's size as both its real and its padded
// size.
BltSurface GmemSurface(const ZelRenderSurfaceDesc& desc, const ZelBinningLayout& binning, uint32_t view)
{
    // The address is a bare offset into GMEM, which Load passes on as it is and Store may rebase.
    // The samples of a pixel count towards the pitch: 4 bytes, a bin 256 wide and 4 samples give
    // 4096 bytes a row.
    const BltPlane plane = {.gpuAddress = desc.GmemOffsetOfView(view),
                            .pitch = desc.gmemBytesPerElement * binning.binWidth * desc.gmemSamples};
    return {.flags = {.gmem = true},
            .planes = {plane},
            .width = binning.binWidth,
            .height = binning.binHeight,
            .paddedHeight = binning.binHeight,
            .paddedWidth = binning.binWidth,
            .samples = desc.gmemSamples,
            .format = desc.gmemFormat};
}

// The 3D engine resolves these formats without writing their compression flags.
bool ResolveBypassesFlags(const BltExecStore& store)
{
    // The engine must already be chosen when this is asked. Fewer samples in memory than in GMEM,
    // such as 1 against 4, mark a true resolve; with equal counts the answer is false.
    const BltSurface& dst = store.memSurface;
    return store.engine == BltLibEngine3D && dst.flags.compressed && dst.samples < store.gmemSurface.samples &&
           (ZpxIsInteger(dst.format) || ZpxIsDepthOrStencil(dst.format));
}

// An attachment as one subpass sees it.
struct BinAttachment {
    // One attachment index selects both the target and its surface description, so it must name an
    // attachment the frame buffer has. The members are references into the frame buffer's data and
    // must not outlive it.
    BinAttachment(const ZelFrameBuffer& frameBuffer, uint32_t subpass, uint32_t index)
        : layout(frameBuffer.Layout(subpass)), target(*frameBuffer.Target(index)), desc(layout.surfaces[index])
    {
    }

    BltBufferId DepthStencilId() const
    {
        // A format with both aspects goes by the depth id; the stencil id is left for formats
        // without depth.
        return ZpxHasDepth(target.format) ? BltBufferId::Depth : BltBufferId::Stencil;
    }

    // Must stay ahead of desc: members are initialised in the order of their declaration, and desc
    // is looked up through layout.
    const ZelRenderingLayout& layout;
    const ZelRenderTargetView& target;
    const ZelRenderSurfaceDesc& desc;
};

} // namespace

// Records into the frame buffer's prebuilt stream, in a fixed order: static setup, setup for the
// chosen engine, then the load itself. A failure in one step ends the call, and what was recorded
// before it is not taken back.
BltResult ZelBltLib::Load(ZelFrameBuffer& frameBuffer, const ZelRenderTargetView& target,
                          const ZelRenderSurfaceDesc& desc, const ZelRenderingLayout& layout, BltBufferId bufferId,
                          uint32_t view)
{
    BltDevice& blitter = *Blitter();
    ZelBltCursor cursor(*frameBuffer.PrebuiltStream());
    ZEL_TRY(cursor.EmitStaticSetup(blitter, StaticFlags(m_settings)));
    if (target.bytesPerElement > MaxLoadElementBytes) return ElementTooWide;

    BltExecLoad load = {.flags = {},
                        .memSurface = MemorySurface(target, desc, layout, view),
                        .gmemSurface = GmemSurface(desc, layout.binning, view),
                        .bufferId = bufferId,
                        .cursor = &cursor};
    // The blit library judges engines by the request itself, so both surfaces have to be filled in
    // by now. The engine field is set only from its answer.
    const ZelBltEngines engines([&](BltEngineList list) { return blitter.GetEngineSupportLoad(list, load); });
    load.engine = engines.Choose(m_settings.BltEngineLoad);

    const BltSetupLoad setup = {.srcSamples = desc.samples, .engine = load.engine, .cursor = &cursor};
    // The size is asked for with the same request that is then recorded, so the request must not
    // change between the two.
    ZEL_TRY(cursor.EmitSetup(blitter.SizeOfSetupLoad(setup), [&] { return blitter.SetupLoad(setup); }));
    return cursor.Emit(blitter.SizeOfExecLoad(load), [&] { return blitter.ExecLoad(load); });
}

// The description and layout always belong to the attachment in GMEM. With resolve set, the target
// is a different attachment, and its memory surface is then built from its resource instead of
// from desc.
BltResult ZelBltLib::Store(ZelFrameBuffer& frameBuffer, const ZelRenderTargetView& target,
                           const ZelRenderSurfaceDesc& desc, const ZelRenderingLayout& layout, BltBufferId bufferId,
                           uint32_t view, bool resolve, BltLibEngine* engineUsed)
{
    BltDevice& blitter = *Blitter();
    ZelManagedBuf& stream = *frameBuffer.PrebuiltStream();
    ZelBltCursor cursor(stream);

    BltExecStore store = {.flags = {},
                          .memSurface = resolve ? ResolveSurface(target, layout, view)
                                                : MemorySurface(target, desc, layout, view),
                          .gmemSurface = GmemSurface(desc, layout.binning, view),
                          .bufferId = bufferId,
                          .cursor = &cursor};
    const ZelBltEngines engines(
        [&](BltEngineList list) { return blitter.GetEngineSupportStore(list, store, nullptr); });
    store.engine = engines.Choose(m_settings.BltEngineStore);
    // Reported as soon as it is chosen, so the caller gets the engine even if a later step fails.
    if (engineUsed) *engineUsed = store.engine;

    // The reset goes into the same stream ahead of the store, so that the flags no longer describe
    // older contents once the pixels are written past them. It spans all layers of the mip level,
    // not just this view's.
    if (resolve && ResolveBypassesFlags(store)) {
        const uint32_t layerCount = target.resource->SubResource(target.mipLevel).depth;
        if (!ResetFlagBuffer(*target.resource, target.mipLevel, layerCount, stream)) return FlagResetFailed;
    }
    // Unlike in Load, the static state depends on the engine, which is why the engine is chosen
    // first.
    if (NeedsStaticState(store.engine)) ZEL_TRY(cursor.EmitStaticSetup(blitter, StaticFlags(m_settings)));

    // Only the resolve engine takes offsets in GMEM; the others read it through its window in the address space.
    if (store.engine != BltLibEngineResolve) {
        // Turns offsets into addresses: offset 0x20000 with a base of 0x100000 becomes 0x120000.
        // It has to come before ExecStore reads the surface, and must run only once for a request.
        for (BltPlane& plane : std::span(store.gmemSurface.planes).first(ZpxPlaneCount(desc.gmemFormat)))
            plane.gpuAddress += m_device->Adapter()->GmemBase();
    }

    // The two sample counts tell a plain store from a resolve: 4 and 4 keep the samples, 4 and 1
    // merge them.
    const BltSetupStore setup = {.engine = store.engine,
                                 .srcSamples = desc.gmemSamples,
                                 .dstSamples = store.memSurface.samples,
                                 .format = desc.format,
                                 .cursor = &cursor};
    ZEL_TRY(cursor.EmitSetup(blitter.SizeOfSetupStore(setup), [&] { return blitter.SetupStore(setup); }));
    return cursor.Emit(blitter.SizeOfExecStore(store), [&] { return blitter.ExecStore(store); });
}

ZelBltStatus ZelBltLib::LoadBinColor(uint32_t slot, ZelFrameBuffer& frameBuffer, uint32_t subpassIndex, uint32_t view,
                                     const ZelSubpassDescription& subpass)
{
    // The slot is the subpass's own numbering and is translated here: if colors holds 3 and 5,
    // slot 1 loads attachment 5 but keeps buffer id 1.
    const BinAttachment color(frameBuffer, subpassIndex, subpass.colors[slot]);
    return ToBltStatus(Load(frameBuffer, color.target, color.desc, color.layout, BltBufferId{slot}, view));
}

ZelBltStatus ZelBltLib::LoadBinDepthStencil(ZelFrameBuffer& frameBuffer, uint32_t subpassIndex, uint32_t view,
                                            const ZelSubpassDescription& subpass)
{
    // Having nothing to load counts as success, so callers need not test for the attachment first.
    if (!subpass.HasDepthStencil()) return ZelBltStatus::Recorded;
    const BinAttachment depth(frameBuffer, subpassIndex, subpass.depthStencil);
    return ToBltStatus(Load(frameBuffer, depth.target, depth.desc, depth.layout, depth.DepthStencilId(), view));
}

ZelBltStatus ZelBltLib::StoreBinColor(uint32_t slot, ZelFrameBuffer& frameBuffer, uint32_t subpassIndex, uint32_t view,
                                      const ZelSubpassDescription& subpass, BltLibEngine* engineUsed)
{
    const BinAttachment color(frameBuffer, subpassIndex, subpass.colors[slot]);
    return ToBltStatus(
        Store(frameBuffer, color.target, color.desc, color.layout, BltBufferId{slot}, view, false, engineUsed));
}

ZelBltStatus ZelBltLib::ResolveOnStoreBinColor(uint32_t slot, ZelFrameBuffer& frameBuffer, uint32_t subpassIndex,
                                               uint32_t view, const ZelSubpassDescription& subpass,
                                               BltLibEngine* engineUsed)
{
    const BinAttachment color(frameBuffer, subpassIndex, subpass.colors[slot]);
    // Only the destination comes from the resolve list; the samples are read from the colour
    // attachment's place in GMEM.
    const ZelRenderTargetView& target = *frameBuffer.Target(subpass.resolves[slot]);
    return ToBltStatus(Store(frameBuffer, target, color.desc, color.layout, BltBufferId{slot}, view, true, engineUsed));
}

ZelBltStatus ZelBltLib::StoreBinDepthStencil(ZelFrameBuffer& frameBuffer, uint32_t subpassIndex, uint32_t view,
                                             const ZelSubpassDescription& subpass, BltLibEngine* engineUsed)
{
    // On this path engineUsed is left as the caller set it.
    if (!subpass.HasDepthStencil()) return ZelBltStatus::Recorded;
    const BinAttachment depth(frameBuffer, subpassIndex, subpass.depthStencil);
    return ToBltStatus(
        Store(frameBuffer, depth.target, depth.desc, depth.layout, depth.DepthStencilId(), view, false, engineUsed));
}
