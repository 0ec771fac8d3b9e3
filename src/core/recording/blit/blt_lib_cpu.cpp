// Fills and copies on the CPU. They happen at once, while the command is being recorded.

#include "blt/core/cpu/sw_copy.h"
#include "core/objects/formats/format_utils.h"
#include "core/recording/blit/blt_emit.h"
#include "device/memory/mem_obj.h"
#include "platform/debug_output.h"

#include <optional>

namespace {

// Keeps the planes that an image's aspect selects mapped.
class MappedImage {
public:
    explicit MappedImage(const ZelBltImage& image) : m_image(image)
    {
        // An early return leaves m_mapped false, and the destructors release the mappings made so
        // far.
        if (!HasLevel(image)) return;

        const ZelFormatUtils& formats = image.resource->FormatUtils();
        // An aspect can start past plane 0, and the clamp below keeps its planes inside the array.
        const uint32_t first = formats.GetAspectPlane(image.aspect, image.format);
        const uint32_t count = formats.GetPlaneCount(formats.GetAspectFormat(image.aspect, image.format));
        m_planes = std::span(image.resource->SubResource(image.mipLevel).planes)
                       .subspan(first, std::min(count, ZelMaxPlanes - first));

        for (size_t i = 0; i < m_planes.size(); i++) {
            ZelMemObj* memory = image.resource->MemObj(m_planes[i].memoryIndex);
            if (!memory) return;
            const ZelScopedMapping& mapping = m_mappings[i].emplace(*memory);
            if (mapping.Result() != ZelSuccess || !mapping.Address()) return;
        }
        m_mapped = true;
    }

    bool IsMapped() const { return m_mapped; }

    void Describe(BltSurface& surface, uint32_t layer, uint64_t extraOffset = 0) const
    {
        // Needs IsMapped, as the mappings are dereferenced unchecked. The selected planes fill the
        // surface from index 0 on, so a stencil plane at index 1 lands in plane 0.
        ZelBltLib::SetupBltSurface(surface, m_image, layer);
        for (size_t i = 0; i < m_planes.size(); i++) {
            const ZelSubResourcePlane& plane = m_planes[i];
            // With a memory offset of 4096, a plane offset of 256, a slice pitch of 1024 and no
            // extra offset, layer 2 starts at byte 6400.
            const uint64_t offset = m_image.resource->MemOffset(plane.memoryIndex) + plane.offset + extraOffset;
            surface.planes[i].hostAddress =
                m_mappings[i]->Address<uint8_t>() + offset + uint64_t{plane.slicePitch} * layer;
        }
    }

private:
    ZelBltImage m_image;
    // Points into the resource, which must outlive this object.
    std::span<const ZelSubResourcePlane> m_planes;
    std::array<std::optional<ZelScopedMapping>, ZelMaxPlanes> m_mappings;
    bool m_mapped = false;
};

// Describes each view in `surface` and runs the fill on it.
template <typename Run>
ZelBltStatus FillViews(const ZelBltImage& target, uint32_t baseLayer, uint32_t viewMask, BltSurface& surface, Run run)
{
    const MappedImage mapped(target);
    if (!mapped.IsMapped()) return ZelBltStatus::NotDone;

    for (const uint32_t view : ZelViewsIn(viewMask)) {
        // `surface` belongs to the record that `run` executes, so this is how the next view
        // reaches the fill.
        mapped.Describe(surface, baseLayer + view);
        if (run() != BltSuccess) return ZelBltStatus::NotDone;
    }
    return ZelBltStatus::DoneOnCpu;
}

BltSurface HostSurface(const ZelBltReadHostPtr& read, const BltSurface& src)
{
    // Starts as a copy so that what is not set below, such as the sample count, matches the
    // source. The caller adds the host address for each slice.
    BltSurface host = src;
    host.planes[0].pitch = read.hostRowPitch;
    host.planes[0].slicePitch = read.hostSlicePitch;
    // The box counts from the host pointer, so its far edges give the extent.
    host.width = read.hostBox.right;
    host.height = read.hostBox.bottom;
    // A row pitch of 1024 with four-byte elements gives 256, and a slice pitch of 65536 then gives
    // 64 rows. A zero row pitch gives no rows instead of a division by zero.
    host.paddedWidth = read.hostRowPitch / ZpxBytesPerElement(read.hostFormat);
    host.paddedHeight = read.hostRowPitch != 0 ? read.hostSlicePitch / read.hostRowPitch : 0;
    host.format = read.hostFormat;
    host.tiling = BltTiling::Linear;
    host.origin = read.hostOrigin;
    return host;
}

} // namespace

ZelBltStatus ZelBltLib::ColorFillSw(const ZelBltFill& fill, const ZelBltColorFill& color)
{
    const ZelTraceSpan span("ColorFillSw", ZelTraceGroupPerformance);
    ZelBltImage target = TargetOf(fill, color);
    // Decides which planes get mapped, whatever aspect the target came with.
    target.aspect = ZelAspectColor;

    BltExecColorFill exec;
    exec.flags.multiPlane = ZpxIsMultiPlanar(color.format);
    exec.color = BltColorOf(color, color.format);
    exec.channelMask = color.channelMask;
    exec.rects = {&fill.rect, 1};
    // The lambda captures `exec` by reference, because FillViews rewrites exec.dst before each
    // run.
    return FillViews(target, color.baseLayer, fill.viewMask, exec.dst,
                     [&] { return Blitter()->ExecSwColorFill(exec); });
}

ZelBltStatus ZelBltLib::DepthFillSw(const ZelBltFill& fill, const ZelBltDepthFill& depth)
{
    const ZelTraceSpan span("DepthFillSw", ZelTraceGroupPerformance);

    BltExecDepthFill exec;
    exec.flags.writeDepth = depth.aspect & ZelAspectDepth;
    exec.flags.writeStencil = depth.aspect & ZelAspectStencil;
    exec.depth = depth.depth;
    exec.stencil = depth.stencil;
    exec.rects = {&fill.rect, 1};
    return FillViews(TargetOf(fill, depth), depth.baseLayer, fill.viewMask, exec.depthSurface,
                     [&] { return Blitter()->ExecSwDepthFill(exec); });
}

ZelBltStatus ZelBltLib::CopyBltSw(const ZelBltCopy& copy)
{
    const ZelTraceSpan span("CopyBltSw", ZelTraceGroupPerformance);
    const MappedImage src(copy.src);
    const MappedImage dst(copy.dst);
    if (!src.IsMapped() || !dst.IsMapped()) return ZelBltStatus::NotDone;

    BltExecSwCopy exec;
    const ZelBltCopyPlan plan(copy, exec);
    // Must come after the plan, whose constructor sets `raw`.
    if (BltCopyKeepsOtherAspect(exec)) exec.flags.raw = false; // raw elements cannot be taken apart
    // Pairing and order come from the same plan as on the GPU, so overlapping layers of one image
    // are read before they are overwritten here too.
    for (uint32_t step = 0; step < plan.StepCount(); step++) {
        const ZelBltCopyPlan::Layers layers = plan.LayersOf(step);
        src.Describe(*exec.src, layers.src);
        dst.Describe(*exec.dst, layers.dst);
        if (Blitter()->ExecSwCopy(exec) != BltSuccess) return ZelBltStatus::NotDone;
    }
    return ZelBltStatus::DoneOnCpu;
}

ZelBltStatus ZelBltLib::ReadHostPtrBlt(const ZelBltReadHostPtr& read)
{
    return HasLevel(read.src) ? ReadHostPtrBltSw(read) : ZelBltStatus::NotDone;
}

ZelBltStatus ZelBltLib::ReadHostPtrBltSw(const ZelBltReadHostPtr& read)
{
    const ZelTraceSpan span("ReadHostPtrBltSw", ZelTraceGroupPerformance);
    const MappedImage mapped(read.src);
    if (!mapped.IsMapped()) return ZelBltStatus::NotDone;

    BltSurface src;
    BltRect srcRect = read.srcBox.Rect();
    // Layer 0 serves to place the rectangle and to give HostSurface its source; the loop describes
    // the real layers.
    SetupBltSurface(src, read.src, 0, &srcRect);

    BltSurface host = HostSurface(read, src);
    BltRect hostRect = read.hostBox.Rect();
    if (!host.IsTopLeft()) BltVerticalFlipRect(hostRect);

    BltExecSwCopy exec;
    exec.flags = {.flip = src.origin != host.origin, .raw = read.raw};
    exec.src = &src;
    exec.dst = &host;
    exec.srcRects = {&srcRect, 1};
    exec.dstRects = {&hostRect, 1};

    // The host box sets the count, so the source box must have as many layers.
    for (uint32_t i = 0; i < read.hostBox.LayerCount(); i++) {
        mapped.Describe(src, read.srcBox.front + i, read.srcOffset);
        // A host box with front 2 and a slice pitch of 4096 starts 8192 bytes past the host
        // pointer.
        host.planes[0].hostAddress =
            static_cast<uint8_t*>(read.host) + uint64_t{read.hostSlicePitch} * (read.hostBox.front + i);
        if (Blitter()->ExecSwCopy(exec) != BltSuccess) return ZelBltStatus::NotDone;
    }
    return ZelBltStatus::DoneOnCpu;
}
