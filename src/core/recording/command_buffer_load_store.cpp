// Which of the framebuffer's prebuilt loads, stores and resolves the bins of a subpass need.

#include "common/set_bits.h"
#include "core/objects/formats/format_utils.h"
#include "core/recording/blit/blt_lib.h"
#include "core/recording/command_buffer.h"
#include "core/recording/passes/frame_buffer.h"
#include "device/device.h"
#include "diagnostics/bin_log.h"
#include "platform/settings/settings.h"

namespace {

// Where the framebuffer keeps an attachment's commands.
struct AttachmentSlot {
    // Index into the render pass's attachments. It can be ZelUnusedAttachment, which
    // DetermineLoadAttachment and DetermineStoreAttachment turn down. The trailing resolves of a
    // true multipass put a slot here instead, which does no harm because Add only logs it.
    uint32_t attachment;
    uint32_t subpass;
    uint32_t slot;
    // A bit mask in which bit n stands for view n. Add fills one table entry for each set bit.
    uint32_t views;
};

// The texts that the binary log gets for a selected list, with its attachment, view and subpass.
constexpr char LoadingText[] = "Loading Attachment %d View %d for Subpass %d";
constexpr char StoringText[] = "Storing Attachment %d View %d for Subpass %d";
constexpr char ResolvingText[] = "Resolving Color Attachment %d View %d for Subpass %d";

// Fills the caller's table, one selected list after the other.
class Selection {
public:
    // Keeps references only, so the framebuffer and the table must outlive the selection. The
    // table needs slotsPerView entries for every view up to the highest one in use.
    Selection(const ZelFrameBuffer& frameBuffer, ZelAttachmentCmdTable table, uint32_t slotsPerView)
        : m_frameBuffer(frameBuffer), m_table(table), m_slotsPerView(slotsPerView)
    {
    }

    // The member pointer picks loads, stores or resolves from the record of each view. A list
    // takes the same index in all its views, so one call uses up one slot per view.
    template <typename Runs>
    void Add(const char* logText, Runs ZelFrameBufferLoadStoreRecord::*runs, const AttachmentSlot& from)
    {
        // One list too many would land in the entries of the next view: with 3 slots per view,
        // index 3 of view 0 is index 0 of view 1.
        assert(m_count < m_slotsPerView);
        for (const uint32_t view : SetBits(from.views)) {
            const ZelFrameBufferLoadStoreRecord& record = m_frameBuffer.LoadStoreCmds(from.subpass, view);
            const ZelOrderedBufferDescriptors& run = (record.*runs)[from.slot];
            // The views lie one after the other. With 5 slots per view, the second list (m_count
            // 1) of view 2 goes to 1 + 2 * 5 = 11. The entry is a pointer and no copy, so the run
            // must stay alive while the table is in use.
            m_table[m_count + view * m_slotsPerView] = &run;
            // An empty run keeps its table entry and is only left out of the log, so readers of
            // the table must cope with a count of zero.
            if (run.count == 0) continue;

            ZEL_BIN_LOG(m_frameBuffer.Device(), DriverFlow, logText, from.attachment, view, from.subpass);
        }
        // Counted once per list and not per view. A view that is missing from the mask leaves its
        // entry at this index as the caller had it.
        m_count++;
    }

    // The number of lists for one view, not of the table entries written for all of them.
    uint32_t Count() const { return m_count; }

private:
    const ZelFrameBuffer& m_frameBuffer;
    ZelAttachmentCmdTable m_table;
    uint32_t m_slotsPerView;
    uint32_t m_count = 0;
};

// The subpass must have the attachment among its colours. For one that is not found the result is
// the end position, which is no valid slot.
uint32_t ColorSlotOf(const ZelSubpassDescription& subpass, uint32_t attachment)
{
    return static_cast<uint32_t>(std::ranges::find(subpass.colors, attachment) - subpass.colors.begin());
}

// Visits the attachments that are in GMEM during a bin. A true multipass has each under the first subpass to use it.
template <typename Visit>
void ForEachTarget(const ZelActivePass& pass, uint32_t subpass, Visit visit)
{
    const ZelRenderPassInfo& info = pass.renderPass->Info();
    // Here the subpass is binned alone, so just its own attachments count. Unused ones are visited
    // too, and the visitor has to sort them out.
    if (!pass.trueMultipass) {
        const ZelSubpassDescription& description = info.subpasses[subpass];
        const uint32_t views = pass.frameBuffer->ViewMask(description);
        for (uint32_t slot = 0; slot < description.ColorCount(); slot++)
            visit({description.colors[slot], subpass, slot, views});
        visit({description.depthStencil, subpass, ZelDepthStencilSlot, views});
        return;
    }

    // This branch does not read the subpass argument. Visitors must take the subpass from the
    // target, as the callers below do when they ask about an attachment.
    for (uint32_t index = 0; index < info.AttachmentCount(); index++) {
        const ZelRenderPassAttachment& attachment = info.attachments[index];
        if (attachment.firstUseSubpass == ZelNoSubpass) continue;

        const ZelSubpassDescription& first = info.subpasses[attachment.firstUseSubpass];
        const uint32_t slot = first.depthStencil == index ? ZelDepthStencilSlot : ColorSlotOf(first, index);
        // Without multiview the mask is 1, which means view 0 alone.
        visit({index, attachment.firstUseSubpass, slot, pass.frameBuffer->IsMultiview() ? attachment.viewMask : 1});
    }
}

// Whether an operation applies to any aspect that the format has. The first of the two is for colour or depth.
template <typename Op>
bool AnyAspectHas(Op wanted, _ZPXPIXELFORMAT format, Op op, Op stencilOp)
{
    const bool hasStencil = ZelFormatUtils::StoresStencil(format);
    // The first operation counts unless the format holds stencil only, and the second counts only
    // if there is stencil. A depth-stencil format with DONT_CARE for depth and LOAD for stencil
    // therefore matches LOAD, while a colour format ignores its stencil operation.
    return ((ZpxHasDepth(format) || !hasStencil) && op == wanted) || (hasStencil && stencilOp == wanted);
}

bool IsWrittenBefore(const ZelRenderPassInfo& info, uint32_t attachment, uint32_t subpass)
{
    // Looks at the subpasses before the given one: 0 and 1 for subpass 2, and none for subpass 0,
    // which gives false.
    return std::ranges::any_of(std::span(info.subpasses).first(subpass), [=](const ZelSubpassDescription& earlier) {
        // Being the target of a resolve is a write as well, even though the earlier subpass does
        // not render to the attachment.
        return earlier.RendersTo(attachment) || std::ranges::count(earlier.resolves, attachment) != 0;
    });
}

bool IsRenderedToAfter(const ZelRenderPassInfo& info, uint32_t attachment, uint32_t subpass)
{
    // For the last subpass the offset equals the size, which subspan allows, and the empty range
    // gives false.
    return std::ranges::any_of(std::span(info.subpasses).subspan(subpass + 1),
                               [=](const ZelSubpassDescription& later) { return later.RendersTo(attachment); });
}

// In a true multipass, whether some subpass resolves the attachment.
bool IsResolved(const ZelRenderPassInfo& info, uint32_t attachment)
{
    // All subpasses are searched, because ForEachTarget names just the first one to use an
    // attachment and the resolve may belong to a later one.
    return std::ranges::any_of(info.subpasses, [=](const ZelSubpassDescription& subpass) {
        for (uint32_t slot = 0; slot < subpass.ColorCount(); slot++) {
            if (subpass.colors[slot] == attachment && subpass.Resolves(slot)) return true;
        }
        return false;
    });
}

} // namespace

uint32_t ZelCommandBuffer::LoadSlotsPerView(const ZelWorkload& workload, uint32_t subpass)
{
    const ZelRenderPassInfo& info = workload.Pass().renderPass->Info();
    // One more than the colours, for depth and stencil: 3 colours make 4 slots. A true multipass
    // visits each attachment at most once, so their number is enough.
    return workload.Pass().trueMultipass ? info.AttachmentCount() : info.subpasses[subpass].ColorCount() + 1;
}

uint32_t ZelCommandBuffer::StoreSlotsPerView(const ZelWorkload& workload, uint32_t subpass)
{
    const ZelRenderPassInfo& info = workload.Pass().renderPass->Info();
    // A colour can need both a store and a resolve, and depth-stencil takes the last slot: 3
    // colours make 7.
    if (!workload.Pass().trueMultipass) return 2 * info.subpasses[subpass].ColorCount() + 1;

    // One store for each attachment, then one slot for each resolve entry, in step with the two
    // loops of DetermineStoreCmds. With 4 attachments and two subpasses that have 2 and 1
    // resolves, this gives 7.
    uint32_t slots = info.AttachmentCount();
    for (const ZelSubpassDescription& description : info.subpasses)
        slots += static_cast<uint32_t>(description.resolves.size());
    return slots;
}

bool ZelCommandBuffer::DetermineLoadAttachment(const ZelWorkload& workload, uint32_t index, uint32_t subpass,
                                               bool forceLoad) const
{
    if (index == ZelUnusedAttachment) return false;

    const ZelRenderPassInfo& info = workload.Pass().renderPass->Info();
    const ZelRenderPassAttachment& attachment = info.attachments[index];
    // The last condition covers results of earlier subpasses that were binned separately. An
    // attachment that subpass 0 clears and subpass 1 draws to again must be loaded for subpass 1,
    // whatever its load operation says.
    return AnyAspectHas(VK_ATTACHMENT_LOAD_OP_LOAD, attachment.format, attachment.loadOp, attachment.stencilLoadOp) ||
           forceLoad || m_settings.ForceAttachmentLoad ||
           (!workload.Pass().trueMultipass && IsWrittenBefore(info, index, subpass));
}

bool ZelCommandBuffer::DetermineStoreAttachment(const ZelWorkload& workload, uint32_t index, uint32_t subpass) const
{
    if (index == ZelUnusedAttachment) return false;

    const ZelRenderPassInfo& info = workload.Pass().renderPass->Info();
    const ZelRenderPassAttachment& attachment = info.attachments[index];
    if (AnyAspectHas(VK_ATTACHMENT_STORE_OP_STORE, attachment.format, attachment.storeOp, attachment.stencilStoreOp) ||
        m_settings.ForceAttachmentStore) {
        return true;
    }

    // Separately binned subpasses can hand their results on only through memory.
    return !workload.Pass().trueMultipass && (attachment.usedAsInput || IsRenderedToAfter(info, index, subpass));
}

uint32_t ZelCommandBuffer::DetermineLoadCmds(const ZelWorkload& workload, uint32_t subpass,
                                             ZelAttachmentCmdTable table) const
{
    const ZelActivePass& pass = workload.Pass();
    // Whole bins are stored, so the pixels outside the render area survive only if they were loaded.
    const bool forceLoad = pass.LeavesPixelsOutside(pass.frameBuffer->Layout(subpass));

    // The stride must be the one with which the caller sizes and reads the table, so both should
    // get it from LoadSlotsPerView.
    Selection selection(*pass.frameBuffer, table, LoadSlotsPerView(workload, subpass));
    ForEachTarget(pass, subpass, [&](const AttachmentSlot& target) {
        if (DetermineLoadAttachment(workload, target.attachment, target.subpass, forceLoad)) {
            selection.Add(LoadingText, &ZelFrameBufferLoadStoreRecord::loads, target);
        }
    });
    return selection.Count();
}

uint32_t ZelCommandBuffer::DetermineStoreCmds(const ZelWorkload& workload, uint32_t subpass,
                                              ZelAttachmentCmdTable table) const
{
    const ZelActivePass& pass = workload.Pass();
    const ZelRenderPassInfo& info = pass.renderPass->Info();

    // Chooses between resolving in each bin, with the prebuilt runs, and resolving after the bins
    // from memory. In the second case a resolved attachment is stored even if its store operation
    // does not ask for it, and no resolve is selected.
    const bool resolvesAfterBins = ResolvesRenderAreaOnly(workload, subpass);

    Selection selection(*pass.frameBuffer, table, StoreSlotsPerView(workload, subpass));
    ForEachTarget(pass, subpass, [&](const AttachmentSlot& target) {
        const bool resolved = pass.trueMultipass
                                  ? target.attachment != ZelUnusedAttachment && IsResolved(info, target.attachment)
                                  : info.subpasses[subpass].Resolves(target.slot);
        // What is resolved after the bins is read from memory.
        if (DetermineStoreAttachment(workload, target.attachment, target.subpass) || (resolved && resolvesAfterBins)) {
            selection.Add(StoringText, &ZelFrameBufferLoadStoreRecord::stores, target);
        }
        // A slot that needs both gets its store just ahead of its resolve. A true multipass waits
        // for the loop below, since it visits an attachment once but may resolve it in several
        // subpasses.
        if (!pass.trueMultipass && resolved && !resolvesAfterBins) {
            selection.Add(ResolvingText, &ZelFrameBufferLoadStoreRecord::resolves, target);
        }
    });
    if (!pass.trueMultipass || resolvesAfterBins) return selection.Count();

    // Nothing reads or changes a resolved attachment later in a true multipass, so all resolves can come last.
    for (uint32_t index = 0; index < info.SubpassCount(); index++) {
        const ZelSubpassDescription& description = info.subpasses[index];
        // No entry is filtered out here, so the lists added match the slots that StoreSlotsPerView
        // reserves for resolves.
        for (uint32_t slot = 0; slot < description.resolves.size(); slot++) {
            // The log names these by their slots.
            selection.Add(ResolvingText, &ZelFrameBufferLoadStoreRecord::resolves,
                          {slot, index, slot, pass.frameBuffer->ViewMask(description)});
        }
    }
    return selection.Count();
}

bool ZelCommandBuffer::ResolvesRenderAreaOnly(const ZelWorkload& workload, uint32_t subpass)
{
    const ZelActivePass& pass = workload.Pass();
    const ZelRenderPassInfo& info = pass.renderPass->Info();
    const bool resolves = pass.trueMultipass ? info.hasResolves : info.subpasses[subpass].hasResolves;
    // If the render area leaves nothing outside, the bins can resolve by themselves and this is
    // false.
    return resolves && pass.LeavesPixelsOutside(pass.frameBuffer->Layout(subpass));
}

void ZelCommandBuffer::InsertRenderAreaResolves(const ZelWorkload& workload, uint32_t subpass, uint32_t view,
                                                ZelManagedBuf& stream)
{
    const ZelActivePass& pass = workload.Pass();
    const ZelSubpassDescription& description = pass.renderPass->Subpass(subpass);
    // Leaves before a library is borrowed, so a subpass without resolves costs nothing and cannot
    // fail.
    if (!description.hasResolves) return;

    const ZelPooledBltLib blit(*m_device);
    if (!Check(blit.Result())) return;
    const ZelBltStatus status = pass.frameBuffer->MsaaResolve(description, *blit, view, pass.renderArea, stream);
    // Handles a single view, so a multiview pass needs one call for each of its views.
    stream.ConfirmEntries();
    Check(ZelBltStatusToResult(status));
    // The library keeps its allocation failures apart from the status it returns, so both have to
    // be checked.
    Check(blit->TakeAllocationResult());
}
