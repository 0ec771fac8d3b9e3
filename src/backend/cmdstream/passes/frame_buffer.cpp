/*
 * Builds the render-target register packets of a framebuffer once, at creation, so that recording
 * only has to point at them. HwInit first adds up the block sizes, then allocates one memory
 * object for both copies, and then fills it through the same RenderTargetCommands lookup that
 * later callers use. The register values start from those prepared in each attachment's view, with
 * addresses, and for GMEM also formats and pitches, replaced for the view and copy at hand. The
 * remaining hooks choose bin groups and surround the asynchronous resolves with state changes and
 * cache flushes.
 */
#include "backend/cmdstream/passes/frame_buffer.h"

#include "backend/cmdstream/passes/bin_group_cover.h"
#include "backend/state/device.h"
#include "backend/state/resources/view.h"
#include "core/objects/resources/resource.h"
#include "device/memory/managed_buf.h"
#include "device/memory/mem_obj.h"

namespace {

// ---- The register values of one view of an attachment ----

const ZelSubResource& LevelOf(const ZelRenderTargetView& target)
{
    return target.resource->SubResource(target.mipLevel);
}

uint64_t LayerAddress(const ZelRenderTargetView& target, uint32_t view)
{
    // The pitch is widened before the multiplication, so the offset of a high layer does not wrap
    // at 32 bits.
    return target.gpuAddress + uint64_t{LevelOf(target).planes[0].slicePitch} * view;
}

// 0 without a flag buffer.
uint64_t FlagLayerAddress(const ZelRenderTargetView& target, uint32_t view)
{
    return target.flagGpuAddress + uint64_t{LevelOf(target).planes[0].flagSlicePitch} * view;
}

TavColorTargetRegs RegsInMemory(const TavColorViewDesc& target, uint32_t view)
{
    TavColorTargetRegs regs = target.regs;
    regs.buffer.address = LayerAddress(target, view);
    regs.flag.address = FlagLayerAddress(target, view);
    return regs;
}

TavDepthStencilTargetRegs RegsInMemory(const TavDepthStencilViewDesc& target, uint32_t view)
{
    TavDepthStencilTargetRegs regs = target.regs;
    // A format without depth keeps the depth registers as the view prepared them. The stencil has
    // its own base address and stride, since it may lie apart from the depth.
    if (ZpxHasDepth(target.format)) regs.depth.address = LayerAddress(target, view);
    if (regs.stencil.enable)
        regs.stencil.address = target.stencilGpuAddress + uint64_t{target.stencilLayerStride} * view;
    regs.flag.address = FlagLayerAddress(target, view);
    if (target.hasLrz) regs.lrz.address = target.lrzGpuAddress + uint64_t{target.lrzLayerStride} * view;
    return regs;
}

TavColorTargetRegs RegsInGmem(const TavColorViewDesc& target, const ZelRenderSurfaceDesc& surface, uint32_t view)
{
    TavColorTargetRegs regs = target.regs;
    regs.SetFormat(surface.gmemFormat, true, TavTileCode::Gmem);
    // In GMEM the address field holds an offset into tile memory, and the pitch is that of the
    // bin's surface rather than of the image.
    regs.buffer.address = surface.GmemOffsetOfView(view);
    regs.buffer.pitch = surface.gmemPitch;
    return regs;
}

// All views share the LRZ buffer of the first.
TavDepthStencilTargetRegs RegsInGmem(const TavDepthStencilViewDesc& target, const ZelRenderSurfaceDesc& surface,
                                     uint32_t view)
{
    TavDepthStencilTargetRegs regs = target.regs;
    // The surface's GMEM format decides which half gets the GMEM place. With depth, the depth
    // buffer takes it. Without depth, the stencil buffer does, and it is enabled only for S8.
    if (ZpxHasDepth(surface.gmemFormat)) {
        regs.depth.format = TavDepthFormatOf(surface.gmemFormat);
        regs.depth.address = surface.GmemOffsetOfView(view);
        regs.depth.pitch = surface.gmemPitch;

        // A separate stencil has no place in GMEM, and stays in memory.
        regs.stencil.address = RegsInMemory(target, view).stencil.address;
    } else {
        regs.stencil.enable = surface.gmemFormat == ZPX_FORMAT_S8_UINT;
        regs.stencil.address = surface.GmemOffsetOfView(view);
        regs.stencil.pitch = surface.gmemPitch;
    }
    return regs;
}

// ---- Their packets ----

constexpr uint32_t SizeOfLrzRegs = Pm4RegSize<TavLrzBuffer>;
// Has to count exactly the registers that WriteDepthStencilDescRegs writes besides LRZ, because
// HwInit sizes and spaces the blocks by it.
constexpr uint32_t SizeOfDepthStencilRegs = Pm4RegSize<TavDepthBuffer> + Pm4RegSize<TavDepthFormat> +
                                            Pm4RegSize<TavStencilBuffer> + Pm4RegSize<TavDepthFlagBuffer>;

void WriteDepthStencilDescRegs(Pm4Writer& out, const TavDepthStencilTargetRegs& regs, bool withLrz)
{
    // LRZ comes first because the visibility pass uses only the leading words of a block. Moving
    // it would put other registers into that prefix.
    if (withLrz) out.Reg(TavReg::LrzBuffer, regs.lrz);
    out.Reg(TavReg::DepthBuffer, regs.depth);
    // The depth format goes out twice, inside the depth buffer registers and here for the
    // rasterizer, and both come from the same field so that they agree.
    out.Reg(TavReg::RasterDepthFormat, regs.depth.format);
    out.Reg(TavReg::StencilBuffer, regs.stencil);
    out.Reg(TavReg::DepthFlagBuffer, regs.flag);
}

constexpr uint32_t SizeOfColorRegs = Pm4RegSize<TavColorBuffer> + Pm4RegSize<TavColorFlagBuffer>;

void WriteColorViewDescRegs(Pm4Writer& out, const TavColorTargetRegs& regs, uint32_t slot)
{
    out.Reg(TavReg::ColorBuffer + slot * TavColorTargetStride, regs.buffer);
    out.Reg(TavReg::ColorFlagBuffer + slot * TavColorFlagBufferStride, regs.flag);
}

} // namespace

// Both the block sizes in HwInit and the choice to write the LRZ registers rest on this one
// answer, so size and contents cannot disagree.
uint32_t TavFrameBuffer::SizeOfGenSubpassRenderTargetLrzCommands() const
{
    return AsTav(Device())->Settings().LrzMode == TavLRZMode::Disabled ? 0 : SizeOfLrzRegs;
}

uint32_t TavFrameBuffer::SizeOfGenSubpassRenderTargetCommands(const ZelSubpassDescription& subpass)
{
    return SizeOfDepthStencilRegs + subpass.ColorCount() * SizeOfColorRegs;
}

ZelResult TavFrameBuffer::HwInit(const CreateData& data)
{
    ZEL_TRY(m_blocks.Allocate(Allocator(), Scope(), SubpassCount()));
    for (uint32_t subpass = 0; subpass < SubpassCount(); subpass++) {
        const ZelSubpassDescription& description = data.renderPass->Subpass(subpass);
        const uint32_t size =
            SizeOfGenSubpassRenderTargetLrzCommands() + SizeOfGenSubpassRenderTargetCommands(description);
        // The running total serves as the offset of the next subpass and, after the loop, as the
        // size of one copy. Blocks of 20 words for 2 views followed by one of 30 words give
        // offsets 0 and 40 and a copy of 70 words.
        m_blocks[subpass] = {.offset = m_copySize, .size = size};
        m_copySize += size * ViewCount(description);
    }

    // Allocated only now, as the size of a copy is known after the loop above. The memory is
    // shared because the packets are written through its host address.
    ZEL_TRY(ZelCreate(m_commandMemory, {.device = Device(),
                                        .allocator = Allocator(),
                                        .scope = Scope(),
                                        .size = uint64_t{m_copySize} * TavFboCopyCount * sizeof(uint32_t),
                                        .alignment = sizeof(uint32_t),
                                        .flags = ZelMemFlagsShared,
                                        .ownerType = ObjectType()}));

    for (uint32_t subpass = 0; subpass < SubpassCount(); subpass++) {
        const ZelSubpassDescription& description = data.renderPass->Subpass(subpass);
        for (uint32_t view = 0; view < ViewCount(description); view++) {
            GenSubpassRenderTargetCommands(description, subpass, TavFboCopyRender, view);
            // Only a binned layout gets the second copy, whose registers are taken from the
            // layout's GMEM surfaces.
            if (Layout(subpass).IsBinned())
                GenSubpassRenderTargetCommands(description, subpass, TavFboCopyBinning, view);
        }
    }
    return ZelSuccess;
}

void TavFrameBuffer::HwDestroy(const ZelAllocatorStack* allocator) { ZelDrop(m_commandMemory, allocator); }

TavFboStateBuffer TavFrameBuffer::RenderTargetCommands(uint32_t subpass, TavFboCopy copy, uint32_t view) const
{
    const SubpassBlocks& blocks = m_blocks[subpass];
    // Counted in words. With copies of 70 words, view 1 of a subpass at offset 0 with blocks of 20
    // words starts at word 90 of the copy numbered 1. The host pointer advances by words, while
    // the GPU address needs the factor of 4 bytes.
    const uint32_t offset = copy * m_copySize + blocks.offset + view * blocks.size;
    return {.words = m_commandMemory->HostAddress<uint32_t>() + offset,
            .gpuAddress = m_commandMemory->GpuAddress() + offset * sizeof(uint32_t),
            .size = blocks.size};
}

void TavFrameBuffer::GenSubpassRenderTargetCommands(const ZelSubpassDescription& description, uint32_t subpass,
                                                    TavFboCopy copy, uint32_t view)
{
    // A slot without an attachment gets zeros.
    const auto regsOf = [&]<typename Desc>(uint32_t attachment, const Desc* (TavView::*desc)() const) {
        // One lambda serves depth-stencil and colour: the member pointer picks the descriptor, and
        // its type picks the overload of RegsInMemory or RegsInGmem. The descriptor may be null
        // even for a used attachment, which counts as an empty slot.
        const Desc* target = attachment == ZelUnusedAttachment ? nullptr : (AsTav(Attachment(attachment)).*desc)();
        if (!target) return decltype(Desc::regs){};
        if (copy == TavFboCopyRender) return RegsInMemory(*target, view);
        return RegsInGmem(*target, Layout(subpass).surfaces[attachment], view);
    };

    const TavFboStateBuffer block = RenderTargetCommands(subpass, copy, view);
    Pm4ExactWriter out(block.words, block.size);
    WriteDepthStencilDescRegs(out, regsOf(description.depthStencil, &TavView::DepthStencilDesc),
                              SizeOfGenSubpassRenderTargetLrzCommands() != 0);
    // Empty slots are written too, so the size of a block depends on the slot count alone and
    // registers left by an earlier subpass are overwritten.
    for (uint32_t slot = 0; slot < description.ColorCount(); slot++)
        WriteColorViewDescRegs(out, regsOf(description.colors[slot], &TavView::ColorDesc), slot);
}

ZelResult TavFrameBuffer::HwAssignBinsToBinGroups(uint32_t binsX, uint32_t binsY, uint32_t maxGroups,
                                                  ZelBinGroupList& groups) const
{
    return TavCoverWithBinGroups(binsX, binsY, maxGroups, AsTav(Device())->Settings().LargeBinGroupTable, groups);
}

// The subpass's draw-state groups would otherwise override the state of the resolve's draws.
void TavFrameBuffer::HwConfigurePreAsyncResolvePass(ZelManagedBuf& stream) const
{
    stream.Reserve(Pm4DisableDrawStatesSize).DisableDrawStates();
}

void TavFrameBuffer::HwConfigurePostAsyncResolvePass(ZelManagedBuf& stream) const
{
    const uint64_t scratch = Device()->ScratchMemory()->GpuAddress();
    // The reservation covers exactly the two events below. Each stores a value at the same scratch
    // address, and nothing here reads it back.
    ZelReservation out = stream.Reserve(2 * Pm4EventWithStoreSize);
    out.Event(Pm4EventCcuFlushColor, scratch);
    out.Event(Pm4EventCcuFlushDepth, scratch);
}
