/*
 * Writes the commands that render one subpass, or a whole true multipass, bin by bin. WriteSubpass
 * and WriteMultipass set up the state around the loop and run one round for each view, or a single
 * round for all of them. In each round ForEachBin walks passes, groups and bins and hands each bin
 * to a callback, which configures it, calls the recorded draws and queries and then stores the
 * attachments. The pass-done word runs through all of this: it is cleared before the loop and set
 * for the last rendering, so the order of its writes relative to the draws matters.
 */
#include "backend/cmdstream/passes/pass_writer.h"

#include "common/set_bits.h"
#include "diagnostics/scope/scope_hooks.h"

namespace {

bool ResolvesAnySlot(const ZelSubpassDescription& subpass)
{
    return std::ranges::any_of(subpass.resolves, [](uint32_t target) { return target != ZelUnusedAttachment; });
}

} // namespace

bool TavPassWriter::NeedsRendering(const ZelWorkload& workload, uint32_t subpass)
{
    const ZelRenderPass* renderPass = workload.Pass().renderPass;
    // A subpass without draws still has to run if it resolves, and a pass may come without a
    // render pass object, hence the null test.
    return workload.Stats(subpass).HasRenderWork() || (renderPass && ResolvesAnySlot(renderPass->Subpass(subpass)));
}

// The workload needs both a render pass and a framebuffer here, as they are bound to references.
// The subpasses form a half-open range: subpass 2 alone is [2, 3), and a true multipass of 4 is
// [0, 4). One layout, that of the first subpass, holds for the whole loop. `m_frameBuffer` has to
// be declared before `m_layout`, which is initialized from it.
TavPassWriter::TavPassWriter(TavCommandBuffer& commandBuffer, TavWorkload& workload, uint32_t subpass,
                             ZelRenderMode mode)
    : m_commandBuffer(commandBuffer), m_settings(commandBuffer.Settings()), m_stream(commandBuffer.TopLevelStream()),
      m_workload(workload), m_renderPass(workload.Pass().renderPass->Info()),
      m_frameBuffer(AsTav(*workload.Pass().frameBuffer)), m_layout(m_frameBuffer.Layout(subpass)), m_mode(mode),
      m_firstSubpass(subpass), m_endSubpass(workload.Pass().trueMultipass ? workload.SubpassCount() : subpass + 1)
{
}

TavBinSize TavPassWriter::BinSizeOf(const ZelRenderingLayout& layout)
{
    return {.width = layout.binning.binWidth, .height = layout.binning.binHeight};
}

void TavPassWriter::WriteRbCntl(Pm4Writer& out, ZelRenderMode mode, const ZelRenderingLayout& layout)
{
    out.Reg(TavReg::BinSize, mode == ZelRenderMode::HwVizBinning ? BinSizeOf(layout) : TavBinSizeDirect);
}

uint32_t TavPassWriter::StatFlags() const
{
    uint32_t flags = 0;
    for (uint32_t subpass = m_firstSubpass; subpass < m_endSubpass; subpass++)
        flags |= m_workload.Stats(subpass).flags;
    return flags;
}

uint32_t TavPassWriter::Views() const
{
    uint32_t views = 0;
    for (uint32_t subpass = m_firstSubpass; subpass < m_endSubpass; subpass++)
        views |= m_frameBuffer.ViewMask(m_renderPass.subpasses[subpass]);
    return views;
}

bool TavPassWriter::UsesLrz() const
{
    for (uint32_t subpass = m_firstSubpass; subpass < m_endSubpass; subpass++) {
        // A subpass may have no LRZ state at all, which counts as not using it.
        if (const TavLrzState* lrz = m_workload.LrzState(subpass); lrz && lrz->used) return true;
    }
    return false;
}

bool TavPassWriter::Resolves() const
{
    return std::ranges::any_of(std::span(m_renderPass.subpasses).first(m_endSubpass).subspan(m_firstSubpass),
                               ResolvesAnySlot);
}

// Unless the loop is repeated for each view, its one round renders them all.
bool TavPassWriter::TakesPart(uint32_t subpass, uint32_t view) const
{
    return !RepeatsForEachView() || (m_renderPass.subpasses[subpass].viewMask & Bit(view));
}

bool TavPassWriter::IsLastViewOf(uint32_t subpass, uint32_t view) const
{
    // Views go from the lowest bit up, so the highest bit of the mask comes last: for mask 0b101
    // that is view 2. The mask must not be 0, which TakesPart has ruled out for the caller.
    return !RepeatsForEachView() || view == Log2Floor(m_renderPass.subpasses[subpass].viewMask);
}

template <typename WriteBin>
void TavPassWriter::ForEachBin(uint32_t view, const WriteBin& writeBin)
{
    // Without bins there is no binning pass to walk, so the callback runs once, with empty bin
    // data and marked as the last.
    if (!IsBinned()) {
        m_commandBuffer.ConfigureBinPass(m_mode);
        ConfigureRenderPass();
        return writeBin(Bin{.last = true});
    }

    // Set again in each call, since a loop repeated for each view keeps only the current view's
    // attachments in GMEM.
    m_viewsInGmem = RepeatsForEachView() ? Bit(view) : Views();
    CalculateCondLoadStoreSize();

    const std::span<const ZelBinningPass> passes = m_layout.binning.Passes();
    for (const ZelBinningPass& pass : passes) {
        m_commandBuffer.ConfigureBinPass(m_mode);
        // The visibility pass of a binning pass goes ahead of all its bins. ConfigureRenderPass
        // follows it, so that the bin size and cache control are those of rendering when the first
        // bin starts.
        if (HasVisibilityPass()) InsertVisibilityPass(pass, view);
        ConfigureRenderPass();

        for (uint32_t index = 0; index < pass.Groups().size(); index++) {
            const ZelBinGroupLayout& group = pass.Groups()[index];
            // Comparing addresses finds the last pass of the layout. Only the final bin of its
            // final group is then marked as last.
            const bool lastGroup = &pass == &passes.back() && index + 1 == pass.Groups().size();
            for (uint32_t bin = 0; bin < group.w * group.h; bin++) {
                // The flat index runs along the rows of the group. In a group 3 wide and 2 high,
                // bin 4 is column 1 of row 1.
                writeBin(Bin{.data = GetNextBin(m_layout.binning, pass, index, bin % group.w, bin / group.w),
                             .group = group,
                             .last = lastGroup && bin + 1 == group.w * group.h});
            }
        }
    }
}

void TavPassWriter::WriteSubpass(bool withStaticState)
{
    ZEL_SCOPE_HOOK(m_commandBuffer, BeginRendering(m_workload.Pass(), m_firstSubpass, m_mode));
    if (withStaticState) m_commandBuffer.WriteStaticState(ZelBufferManagedTypeIb1, ZelPipelineTypeGraphics);
    PrepareEndSubpass();
    if (IsBinned() && !SelectAttachmentCmds()) return;
    // Clears the word for all bins but the final one, which sets it in ConfigurePreRenderPass.
    m_commandBuffer.InsertPassDoneWrite(false);

    // Views 0b101 rendered one by one give rounds for views 0 and 2, and the final bin is the last
    // one of view 2. A loop that is not repeated uses bit 0 for its single round, whatever views
    // it renders.
    const uint32_t rounds = RepeatsForEachView() ? Views() : Bit(0);
    for (const uint32_t view : SetBits(rounds)) {
        ConfigureViewPass(m_firstSubpass, view);
        ForEachBin(view, [&](const Bin& bin) { WriteSubpassBin(bin, bin.last && view == Log2Floor(rounds)); });
    }

    InsertMarker(false);
    FinalizeEndSubpass();
    m_commandBuffer.ResetPreemption();
    if (!IsBinned() || ResolvesRenderAreaOnly()) {
        InsertAsyncResolveCmds();
        m_commandBuffer.ResetPreemption();
    }
    m_commandBuffer.HwProcessBarrierFlags(IsBinned(), ZelBarrierPhase::AfterSubpass);
    ZEL_SCOPE_HOOK(m_commandBuffer, End(ZelScopeWorkloads));
}

void TavPassWriter::WriteSubpassBin(const Bin& bin, bool finalBin)
{
    BeginBin(bin);
    InsertMarker(true);
    ConfigurePreRenderPass(finalBin);
    InsertRenderChunks(m_firstSubpass);
    FinishRendering(m_firstSubpass);
    InsertStoreCmds(bin, finalBin);
}

void TavPassWriter::WriteMultipass()
{
    m_commandBuffer.ResetPreemption();
    // Leaves before the group mask is narrowed, so there is nothing to restore on this path.
    if (!SelectAttachmentCmds()) return;

    m_commandBuffer.WriteSDSGroupMask(DetermineSDSGroupMask(m_mode));
    m_commandBuffer.HwProcessBarrierFlags(true, ZelBarrierPhase::BeforeSubpass);
    ZEL_SCOPE_HOOK(m_commandBuffer, BeginRendering(m_workload.Pass(), m_firstSubpass, m_mode));
    m_commandBuffer.WriteStaticState(ZelBufferManagedTypeIb1, ZelPipelineTypeGraphics);
    InsertBinSize();
    m_commandBuffer.InsertPassDoneWrite(false);

    const uint32_t rounds = RepeatsForEachView() ? Views() : Bit(0);
    for (const uint32_t view : SetBits(rounds))
        ForEachBin(view, [&](const Bin& bin) { WriteMultipassBin(bin, view, view == Log2Floor(rounds)); });
    if (ResolvesRenderAreaOnly()) InsertAsyncResolveCmds();

    m_commandBuffer.ResetPreemption();
    m_commandBuffer.HwProcessBarrierFlags(true, ZelBarrierPhase::AfterSubpass);
    ZEL_SCOPE_HOOK(m_commandBuffer, End(ZelScopeWorkloads));
    // Opens the group mask again for what follows in the stream, as it was narrowed for this loop
    // only.
    m_commandBuffer.WriteSDSGroupMask(TavSdsGroupMaskAll);
}

void TavPassWriter::WriteMultipassBin(const Bin& bin, uint32_t view, bool lastView)
{
    BeginBin(bin);
    // False leaves the pass-done word alone, as the loop below writes it for each subpass.
    ConfigurePreRenderPass(false);

    // A subpass sees the pass-done word set while it is rendered for the last time.
    bool passDone = false;
    for (uint32_t subpass = m_firstSubpass; subpass < m_endSubpass; subpass++) {
        if (!TakesPart(subpass, view)) continue;
        const bool lastTime = bin.last && IsLastViewOf(subpass, view);
        if (lastTime) m_commandBuffer.InsertPassDoneWrite(passDone = true);

        // The view is configured even if the subpass has no draws, while the marker and the call
        // are skipped for an empty run.
        ConfigureViewPass(subpass, view);
        if (m_workload.RenderChunks().runs[subpass].count != 0) {
            InsertMarker(true);
            InsertRenderChunks(subpass);
        }
        // Cleared again so that the next subpass, which may have further views to come, does not
        // see it set. After the last subpass the value is settled below.
        if (lastTime && subpass + 1 != m_endSubpass) m_commandBuffer.InsertPassDoneWrite(passDone = false);
    }

    // The queries of all subpasses read the word together, so here it must be that of the whole loop. The two differ
    // when the last subpass lacks the last view.
    const bool loopDone = bin.last && lastView;
    // Say subpass 0 has views 0 and 1 and subpass 1 only view 0. In the last bin of view 0,
    // subpass 1 leaves the word set although view 1 is still to come, so it is cleared. In the
    // last bin of view 1, subpass 0 has cleared it and subpass 1 is skipped, so it is set.
    if (passDone != loopDone) m_commandBuffer.InsertPassDoneWrite(loopDone);

    for (uint32_t subpass = m_firstSubpass; subpass < m_endSubpass; subpass++)
        FinishRendering(subpass);
    InsertStoreCmds(bin, bin.last);
}

void TavPassWriter::PrepareEndSubpass()
{
    InsertBinSize();
    if (!IsBinned()) m_commandBuffer.InsertCcuCacheInvalidate(ZelBufferManagedTypeIb1, true, true);
}

void TavPassWriter::FinalizeEndSubpass()
{
    // With a visibility pass this writes nothing. Otherwise LRZ is flushed here, and direct
    // rendering also flushes the colour and depth caches.
    if (HasVisibilityPass()) return;

    if (!IsBinned()) {
        // The projection returns a count, and any count but 0 passes as true. All subpasses of the
        // render pass are asked, not just the one being rendered.
        const bool color = std::ranges::any_of(m_renderPass.subpasses, &ZelSubpassDescription::ColorCount);
        const bool depth = std::ranges::any_of(m_renderPass.subpasses, &ZelSubpassDescription::HasDepthStencil);
        m_commandBuffer.InsertCcuCacheFlush(ZelBufferManagedTypeIb1, color, depth);
    }
    m_commandBuffer.InsertLrzFlushInvalidate(m_stream);
}

// The draws were recorded once for all views. What differs between the views lies in memory, and is rewritten here.
void TavPassWriter::ConfigureViewPass(uint32_t subpass, uint32_t view)
{
    // A loop that renders all views in one round needs no change between views.
    if (!RepeatsForEachView()) return;

    const TavFboCopy copy = IsBinned() ? TavFboCopyBinning : TavFboCopyRender;
    const TavFboStateBuffer& targets = *m_workload.GetFboStateBuffer(nullptr, subpass, copy);
    const std::span<const uint32_t> viewTargets(m_frameBuffer.RenderTargetCommands(subpass, copy, view).words,
                                                targets.size);
    // One word for each view, with only the current one set: view 1 gives 0, 1, 0 and so on.
    decltype(TavSubpassCondInfo::views) viewWords = {};
    viewWords[view] = 1;

    // A first submission finds view 0 in place. The packets below put it back for the later ones.
    if (view == 0) {
        std::ranges::copy(viewTargets, targets.words);
        m_workload.CondInfo(subpass)->views = viewWords;
    }

    // Without a target block its packet is left out below, so its size has to be left out here as
    // well.
    const uint32_t targetsSize = targets.words ? Pm4MemWriteSize(targets.size) : 0;
    ZelReservation out = m_stream.Reserve(TavViewIndexWriteSize + Pm4WaitForIdleSize +
                                          Pm4MemWriteSize(viewWords.size()) + targetsSize + Pm4Type7Size(0));
    TavWriteViewIndex(out, view);
    // Draws of the previous view may still depend on the words that the memory writes below
    // replace, so they have to finish first.
    out.Op(Pm4OpWaitForIdle);
    out.MemWrite(m_workload.CondViewAddress(subpass, 0), viewWords);
    if (targets.words) out.MemWrite(targets.gpuAddress, viewTargets);
    out.Op(Pm4Op12);
    m_commandBuffer.InsertCacheInvalidate(ZelBufferManagedTypeIb1, 0, 0);
}

void TavPassWriter::ConfigureRenderPass()
{
    ZelReservation out = m_stream.Reserve(Pm4Type4Size(1) + Pm4WaitForIdleSize + TavDevice::SizeOfRbCcuCntl());
    out.Reg(TavReg::BinSize, BinSize());
    out.Op(Pm4OpWaitForIdle);
    m_commandBuffer.Device().WriteRbCcuCntl(out, m_mode);
    m_stream.ConfirmEntries();

    if (IsBinned()) m_commandBuffer.PatchContextYieldPreamble(m_mode, BinSize(), m_renderPass.hasResolves);
}

void TavPassWriter::ConfigurePreRenderPass(bool passDone)
{
    if (passDone) m_commandBuffer.InsertPassDoneWrite(true);
    // Overrides visibility in each mode without a visibility pass, since no streams have been
    // written for the draws to consult.
    m_stream.Reserve(Pm4Type7Size(1)).Op(Pm4OpVisibilityOverride, !HasVisibilityPass());
}

// The marker is never set over attachment clears, of which the visibility pass knows nothing.
void TavPassWriter::InsertMarker(bool on)
{
    // Turning the marker on is only a request. An attachment clear in one subpass keeps it off for
    // the whole loop, because the flags are gathered over all its subpasses. The packet is written
    // either way, with 0 or 1.
    const bool value =
        on && m_settings.BinPassFlagEnable && HasVisibilityPass() && !(StatFlags() & ZelSubpassStatFlagAttachmentClear);
    m_stream.Reserve(Pm4Type7Size(1)).Op(Pm4Op1D, value);
}

void TavPassWriter::InsertRenderChunks(uint32_t subpass)
{
    ZelLinkedListIterator chunks = m_workload.RenderChunks().runs[subpass].Iterate();
    m_commandBuffer.HwInsertRenderPass(chunks);
    m_stream.Reserve(Pm4Type7Size(1)).Op(Pm4Op23, 0);
    // Ends the marker that the caller turned on before the run, so queries and stores are not
    // covered by it.
    InsertMarker(false);
    ZEL_SCOPE_HOOK(m_commandBuffer, EndBinDraws());
}

void TavPassWriter::FinishRendering(uint32_t subpass)
{
    // Drops the LRZ state that the draws left, before the queries here and the stores that follow.
    m_stream.Reserve(Pm4Type4Size(1)).Reg(TavReg::GrasLrzCntl, 0);
    if (m_workload.Stats(subpass).flags & ZelSubpassStatFlagQueryInPass) Call(m_workload.QueryChunks().runs[subpass]);
}

bool TavPassWriter::ResolvesRenderAreaOnly() const
{
    return ZelCommandBuffer::ResolvesRenderAreaOnly(m_workload, m_firstSubpass);
}

void TavPassWriter::InsertAsyncResolveCmds()
{
    if (ResolvesRenderAreaOnly()) return InsertRenderAreaResolves();

    // Handles the first subpass alone, which is enough because a loop over several subpasses comes
    // here only for the render-area resolves above.
    for (const uint32_t view : SetBits(Views())) {
        const ZelOrderedBufferDescriptors resolves = m_frameBuffer.AsyncResolveCmds(m_firstSubpass, view);
        if (resolves.count == 0) continue;
        ZEL_SCOPE_HOOK(m_commandBuffer, Begin(ZelScopeStores));
        Call(resolves);
        ZEL_SCOPE_HOOK(m_commandBuffer, End(ZelScopeStores));
    }
}

// The bins have stored what these read.
void TavPassWriter::InsertRenderAreaResolves()
{
    // The wait lets the stores finish. Direct rendering has no stores from bins, and its caches
    // were flushed in FinalizeEndSubpass.
    if (IsBinned()) m_stream.Reserve(Pm4WaitForIdleSize).Op(Pm4OpWaitForIdle);
    for (uint32_t subpass = m_firstSubpass; subpass < m_endSubpass; subpass++) {
        for (const uint32_t view : SetBits(m_frameBuffer.ViewMask(m_renderPass.subpasses[subpass]))) {
            ZEL_SCOPE_HOOK(m_commandBuffer, Begin(ZelScopeStores));
            m_commandBuffer.InsertRenderAreaResolves(m_workload, subpass, view, m_stream);
            ZEL_SCOPE_HOOK(m_commandBuffer, End(ZelScopeStores));
        }
    }
}

void TavPassWriter::Call(const ZelOrderedBufferDescriptors& run)
{
    // The walk uses an iterator of its own and leaves the run unchanged, so the same chunks can be
    // called again for each bin and view.
    ZelLinkedListIterator chunks = run.Iterate();
    m_commandBuffer.InsertChainedBufDesc(chunks);
}
