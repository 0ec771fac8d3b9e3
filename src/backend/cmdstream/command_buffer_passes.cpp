// From workloads to the top-level stream. The loops over the bins are TavPassWriter's.

#include "backend/cmdstream/command_buffer.h"
#include "backend/cmdstream/passes/pass_writer.h"
#include "backend/cmdstream/passes/render_mode.h"
#include "diagnostics/bin_log.h"
#include "diagnostics/scope/scope_hooks.h"

namespace {

// Async work that leaves other values in the registers of the static state.
constexpr uint32_t DisturbsStaticState =
    ZelSubpassStatFlagAsyncFill | ZelSubpassStatFlagDispatch | ZelSubpassStatFlagAsyncBlt;

} // namespace

// Starts from the mode of the layout and lets TavChooseRenderMode replace it when the three
// conditions below hold. The result goes into the stats, from which HwProcessWorkload later reads
// the mode, and to the workload, so both must get the same choice.
void TavCommandBuffer::DetermineRenderMode(uint32_t subpass)
{
    ZelSubpassStats& stats = Workload().Stats(subpass);
    const ZelRenderingLayout& layout = Pass().frameBuffer->Layout(subpass);

    TavRenderModeChoice choice = {.mode = layout.mode};
    // A layout that is not binned keeps its mode, and so does a true multipass pass; the reason
    // then stays at its default value.
    if (layout.IsBinned() && Settings().DynamicRenderMode && !Pass().trueMultipass) {
        choice = TavChooseRenderMode(Settings(), layout, stats, Pass().renderPass->Subpass(subpass).ColorCount());
    }
    stats.renderMode = choice.mode;
    stats.renderModeReason = choice.reason;
    Workload().HwSetRenderMode(subpass, choice.mode, choice.reason);
}

// Writes the subpasses in order, each as async work, then barriers, then rendering. hasStaticState
// carries over from one subpass to the next, so that the static state is written again only when
// needed.
void TavCommandBuffer::HwProcessWorkload(ZelWorkload& workload)
{
    ZEL_BIN_LOG(&Device(), Workload, workload);
    bool hasStaticState = false;
    for (uint32_t subpass = 0; subpass < workload.SubpassCount(); subpass++) {
        const ZelSubpassStats& stats = workload.Stats(subpass);
        const ZelScopeSubpassSampling sampling(*this, stats);
        ResetPreemption();
        // Holds for this subpass alone: the end of the loop body opens the mask to all groups
        // again.
        WriteSDSGroupMask(DetermineSDSGroupMask(stats.renderMode));

        if (stats.HasAsyncWork()) {
            ProcessAsync(workload, subpass);
            ResetPreemption();
        }
        // Tested after the async work and before the rendering, because a subpass's own fill
        // already spoils the registers for its draws. If subpasses 0, 1 and 2 render and 2 also
        // has an async fill, WriteSubpass gets true, false, true.
        if (stats.flags & DisturbsStaticState) hasStaticState = false;

        const bool renders = TavPassWriter::NeedsRendering(workload, subpass);
        // An async fill needs the barrier even in a subpass that renders nothing.
        if (renders || (stats.flags & ZelSubpassStatFlagAsyncFill)) {
            HwProcessBarrierFlags(ZelIsBinned(stats.renderMode), ZelBarrierPhase::BeforeSubpass);
        }
        if (renders) {
            TavPassWriter(*this, AsTav(workload), subpass, stats.renderMode).WriteSubpass(!hasStaticState);
            hasStaticState = true;
        }
        WriteSDSGroupMask(TavSdsGroupMaskAll);
    }
    ResetPreemption();
    TopLevelStream().ConfirmEntries();
}

void TavCommandBuffer::HwProcessMultipassWorkload(ZelWorkload& workload)
{
    ZEL_BIN_LOG(&Device(), MultipassWorkload, workload);

    // The subpasses share their bins, so the async work of all of them comes first.
    bool renders = false;
    for (uint32_t subpass = 0; subpass < workload.SubpassCount(); subpass++) {
        const ZelSubpassStats& stats = workload.Stats(subpass);
        if (stats.HasAsyncWork()) ProcessAsync(workload, subpass);
        if (stats.flags & ZelSubpassStatFlagAsyncFill) HwProcessBarrierFlags(true, ZelBarrierPhase::BeforeSubpass);
        renders |= TavPassWriter::NeedsRendering(workload, subpass);
    }
    // One reset follows the async work of all subpasses, where HwProcessWorkload makes one for
    // each.
    if (std::ranges::any_of(workload.AllStats(), &ZelSubpassStats::HasAsyncWork)) ResetPreemption();

    if (renders) {
        const ZelScopeSubpassSampling sampling(*this, workload.Stats(0));
        TavPassWriter(*this, AsTav(workload), 0, ZelRenderMode::HwVizBinning).WriteMultipass();
    }
    ResetPreemption();
    TopLevelStream().ConfirmEntries();
}

void TavCommandBuffer::WriteVizStreamPacket(Pm4Writer& out, TavVizStreamPatchPoint packet)
{
    // Noted before the write, which moves the position on; the patch point must name the packet's
    // first word.
    packet.words = out.Position();
    packet.Write(out, AsTav(Device().Queues()[m_vizPatches.QueueIndex()])->VizStreams());
    AddVizStreamPatchPoint(packet);
}

// Only where one queue's pass can be interrupted by another's must each keep to its own streams.
void TavCommandBuffer::AddVizStreamPatchPoint(const TavVizStreamPatchPoint& point)
{
    // A null position means that the stream gave no room, so there is nothing to patch later.
    if (point.words && HasYieldPoints() && Device().Queues().size() >= 2) Check(m_vizPatches.Add(*this, point));
}

void TavCommandBuffer::HwPatchForSubmit(const ZelQueue& queue) { m_vizPatches.PatchFor(*AsTav(&queue)); }
