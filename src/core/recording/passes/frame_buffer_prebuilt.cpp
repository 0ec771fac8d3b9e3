// The loads, stores and resolves that a framebuffer records once, for every bin of every command buffer to call.

#include "common/set_bits.h"
#include "core/objects/resources/resource.h"
#include "core/recording/blit/blt_lib.h"
#include "core/recording/passes/frame_buffer.h"
#include "device/device.h"
#include "device/memory/managed_buf.h"

namespace {

// The part of the area in an extent. An area that is empty in one direction covers that direction whole.
ZelRect ClipToExtent(const ZelEdgeRect& area, uint32_t width, uint32_t height)
{
    const auto span = [](int64_t from, int64_t to, uint32_t extent) {
        if (from == to) return std::pair<int32_t, uint32_t>(0, extent);
        const int64_t first = std::clamp<int64_t>(std::min(from, to), 0, extent);
        const int64_t last = std::clamp<int64_t>(std::max(from, to), 0, extent);
        return std::pair(static_cast<int32_t>(first), static_cast<uint32_t>(last - first));
    };
    const auto [x, clippedWidth] = span(area.left, area.right, width);
    const auto [y, clippedHeight] = span(area.top, area.bottom, height);
    return {x, y, clippedWidth, clippedHeight};
}

} // namespace

ZelResult ZelFrameBuffer::InitPrebuildCmds(const ZelRenderPassInfo& pass)
{
    const bool anyBinned = std::ranges::any_of(m_layouts, &ZelRenderingLayout::IsBinned);
    if (!anyBinned && !pass.hasResolves) return ZelSuccess;

    ZEL_TRY(ZelCreate(m_prebuiltStream, Device()->StreamCreateData(ZelBufferManagedTypeFrameBuffer, *this)));
    const ZelPooledBltLib blit(*Device());
    ZEL_TRY(blit.Result());

    const uint32_t recordCount = m_subpassCount * (IsMultiview() ? std::max(pass.maxViewCount, 1u) : 1);
    if (anyBinned) {
        ZEL_TRY(m_loadStoreRecords.Allocate(Allocator(), Scope(), recordCount));
        ZEL_TRY(GenerateLoadStoreCmds(pass, *blit));
    }

    // Even a binned layout needs these, because a recording may still choose to render directly.
    if (pass.hasResolves) {
        ZEL_TRY(m_asyncResolves.Allocate(Allocator(), Scope(), recordCount));
        ZEL_TRY(GenerateAsyncResolveCmds(pass, *blit));
    }
    return ZelSuccess;
}

// Ends a run with what a blit has just written, or reports why the blit failed.
ZelResult ZelFrameBuffer::AddUnconfirmedCmdsToList(ZelOrderedBufferDescriptors& run, ZelBufferDescList& list,
                                                   ZelBltStatus status)
{
    ZEL_TRY(m_prebuiltStream->Status());
    ZEL_TRY(ZelBltStatusToResult(status));

    const ZelListItems<ZelBufferDesc, ZelLightweightNode> pending(m_prebuiltStream->FirstPendingNode());
    for (const ZelBufferDesc* chunk : pending) {
        ZelBufferDesc written = chunk->WithoutPatchPoints();
        written.confirmed = written.used;
        written.counted = true;
        if (!list.Append(run, written, chunk->confirmed)) return ZelErrorOutOfHostMemory;
    }
    m_prebuiltStream->ConfirmEntries();
    return ZelSuccess;
}

// A true multipass loads and stores each attachment once, under the first subpass that uses it.
bool ZelFrameBuffer::DetermineSkipAttachmentCmd(const ZelRenderPassInfo& pass, uint32_t attachment, uint32_t subpass,
                                                uint32_t view) const
{
    if (attachment == ZelUnusedAttachment) return true;
    if (!m_trueMultipass) return false;

    const ZelRenderPassAttachment& use = pass.attachments[attachment];
    return use.firstUseSubpass != subpass || (IsMultiview() && !(use.viewMask & Bit(view)));
}

ZelResult ZelFrameBuffer::GenerateLoadStoreCmds(const ZelRenderPassInfo& pass, ZelBltLib& blit)
{
    for (uint32_t subpass = 0; subpass < m_subpassCount; subpass++) {
        if (!Layout(subpass).IsBinned()) continue;

        const uint32_t views = m_trueMultipass && IsMultiview() ? ~pass.unusedViews : ViewMask(pass.subpasses[subpass]);
        for (const uint32_t view : SetBits(views))
            ZEL_TRY(GenerateViewCmds(pass, blit, subpass, view));
    }
    return ZelSuccess;
}

ZelResult ZelFrameBuffer::GenerateViewCmds(const ZelRenderPassInfo& pass, ZelBltLib& blit, uint32_t subpass,
                                           uint32_t view)
{
    const ZelSubpassDescription& description = pass.subpasses[subpass];
    if (description.ColorCount() > ZelMaxColorTargets) return ZelErrorGeneral;

    ZelFrameBufferLoadStoreRecord& record = m_loadStoreRecords[RecordIndex(subpass, view)];
    BltLibEngine engine = BltLibEngineResolve; // of the latest store
    const auto close = [&](ZelOrderedBufferDescriptors& run, ZelBltStatus status) {
        m_storesNeedCcuFlush |= engine != BltLibEngineResolve;
        return AddUnconfirmedCmdsToList(run, m_loadStoreChunks, status);
    };

    for (uint32_t slot = 0; slot < description.ColorCount(); slot++) {
        if (!DetermineSkipAttachmentCmd(pass, description.colors[slot], subpass, view)) {
            ZEL_TRY(close(record.loads[slot], blit.LoadBinColor(slot, *this, subpass, view, description)));
            ZEL_TRY(close(record.stores[slot], blit.StoreBinColor(slot, *this, subpass, view, description, &engine)));
        }

        // In a true multipass `view` may belong to other subpasses only, and then the attachments need not have it.
        if (description.Resolves(slot) && (ViewMask(description) & Bit(view))) {
            ZEL_TRY(close(record.resolves[slot],
                          blit.ResolveOnStoreBinColor(slot, *this, subpass, view, description, &engine)));
        }
    }

    if (DetermineSkipAttachmentCmd(pass, description.depthStencil, subpass, view)) return ZelSuccess;
    ZEL_TRY(close(record.loads[ZelDepthStencilSlot], blit.LoadBinDepthStencil(*this, subpass, view, description)));
    return close(record.stores[ZelDepthStencilSlot],
                 blit.StoreBinDepthStencil(*this, subpass, view, description, &engine));
}

ZelResult ZelFrameBuffer::GenerateAsyncResolveCmds(const ZelRenderPassInfo& pass, ZelBltLib& blit)
{
    for (uint32_t subpass = 0; subpass < m_subpassCount; subpass++) {
        const ZelSubpassDescription& description = pass.subpasses[subpass];
        if (!description.hasResolves) continue;

        for (const uint32_t view : SetBits(ViewMask(description))) {
            const ZelBltStatus status = MsaaResolve(
                description, blit, view, ZelEdgeRect::From({.width = m_width, .height = m_height}), *m_prebuiltStream);
            ZEL_TRY(
                AddUnconfirmedCmdsToList(m_asyncResolves[RecordIndex(subpass, view)], m_asyncResolveChunks, status));
        }
    }
    return ZelSuccess;
}

ZelBltStatus ZelFrameBuffer::MsaaResolve(const ZelSubpassDescription& subpass, ZelBltLib& blit, uint32_t view,
                                         const ZelEdgeRect& area, ZelManagedBuf& stream) const
{
    const ZelRect region = ClipToExtent(area, m_width, m_height);
    const auto boxOf = [&](const ZelRenderTargetView& target) {
        return ZelBltBox::From({.x = region.x,
                                .y = region.y,
                                .z = static_cast<int32_t>(target.firstLayer + view),
                                .width = region.width,
                                .height = region.height,
                                .depth = IsMultiview() ? 1 : m_layers});
    };

    HwConfigurePreAsyncResolvePass(stream);
    for (uint32_t slot = 0; slot < subpass.ColorCount(); slot++) {
        if (!subpass.Resolves(slot)) continue;

        const ZelRenderTargetView& src = *Target(subpass.colors[slot]);
        const ZelRenderTargetView& dst = *Target(subpass.resolves[slot]);
        const ZelBltBox srcBox = boxOf(src);
        const ZelBltBox dstBox = boxOf(dst);
        const ZelBltStatus status = blit.MsaaResolve({.src = src.resource,
                                                      .srcMipLevel = src.mipLevel,
                                                      .dst = dst.resource,
                                                      .dstMipLevel = dst.mipLevel,
                                                      .format = src.resource->Format(),
                                                      .srcBox = &srcBox,
                                                      .dstBox = &dstBox,
                                                      .stream = &stream});
        if (status == ZelBltStatus::NotDone) return status;
    }
    HwConfigurePostAsyncResolvePass(stream);
    return ZelBltStatus::Recorded;
}
