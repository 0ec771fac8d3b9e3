// With fine preemption the GPU may leave a binned pass between two bins. It saves and restores nothing by itself: the
// stream carries the commands for both directions.

#include "backend/cmdstream/command_buffer.h"
#include "backend/cmdstream/queue.h"
#include "diagnostics/scope/gpu_scope.h"

namespace {

// The per-pipe visibility bits are all that a yield must keep.
constexpr uint32_t SavedRegisterCount = TavVizStreamCount;

// Shared by the set-render-mode and context-yield packets, which both name a postamble. The flag
// for a preamble is added only in InsertSetRenderMode, when there is one.
constexpr uint32_t YieldFlags = Pm4RenderModeBit0 | Pm4RenderModeHasPostamble;

Pm4CommandBlock CommandBlockOf(const TavPreemptionRecords::Block& block)
{
    return {.size = block.size, .address = block.address};
}

// Reserves the words, lets the callback fill them and returns where the GPU finds them. The size
// is fixed before anything is written, so each SizeOf method here must add up to what its Write
// partner emits.
template <typename Write>
TavPreemptionRecords::Block BuildBlock(ZelManagedBuf& stream, uint32_t size, Write write)
{
    ZelReservation out = stream.Reserve(size);
    write(out);
    return {.address = out.GpuAddress(), .size = size};
}

} // namespace

// Builds the blocks that later packets point at or copy. The order matters: the size and write
// methods read the scope, and the yield blocks embed the save address, so both are set first.
void TavCommandBuffer::BuildPreemptionRecords(const ZelGpuScope* scope)
{
    ZelManagedBuf& stream = StateStream();
    // Clears the blocks of an earlier build. Without a scope the render mode preamble then keeps
    // size 0, which InsertSetRenderMode tests.
    m_preemption = {};
    m_preemption.scope = scope;

    // The visibility words come first, then one word for each offset register of the scope: a
    // scope with 6 of them makes the record 6 words longer.
    const uint32_t saveSize = SavedRegisterCount + (scope ? scope->OffsetRegisterCount() : 0);
    m_preemption.saveAddress = BuildBlock(stream, saveSize, [=](Pm4Writer& out) { out.Fill(saveSize, 0); }).address;
    m_preemption.renderModePostamble = BuildBlock(stream, SizeOfSetRenderModePostamble(),
                                                  [this](Pm4Writer& out) { WriteSetRenderModePostamble(out); });
    if (const uint32_t size = SizeOfSetRenderModePreamble())
        m_preemption.renderModePreamble =
            BuildBlock(stream, size, [this](Pm4Writer& out) { WriteSetRenderModePreamble(out); });
    m_preemption.yieldPostamble =
        BuildBlock(stream, SizeOfContextYieldPostamble(), [this](Pm4Writer& out) { WriteContextYieldPostamble(out); });

    const uint32_t preambleSize = SizeOfContextYieldPreamble();
    ZelReservation out = stream.Reserve(preambleSize);
    // Kept as a span that the CPU can reach, not as a GPU address, because it is patched and
    // copied later. The position is taken before the write moves it. Without room the span stays
    // empty, and patching does nothing.
    if (out.Position()) m_preemption.yieldPreamble = {out.Position(), preambleSize};
    WriteContextYieldPreamble(out);
}

uint32_t TavCommandBuffer::SizeOfScopeEvent(ZelGpuScopeEvent event) const
{
    // Zero without a scope, which matches WriteScopeEvent writing nothing then.
    return m_preemption.scope ? m_preemption.scope->HwSizeOfWritePreemptionEvent(event) : 0;
}

// The scope's registers follow the others in the save record.
void TavCommandBuffer::WriteScopeEvent(Pm4Writer& out, ZelGpuScopeEvent event) const
{
    if (const ZelGpuScope* scope = m_preemption.scope)
        scope->HwWritePreemptionEvent(out, event, m_preemption.saveAddress + SavedRegisterCount * sizeof(uint32_t));
}

uint32_t TavCommandBuffer::SizeOfSetRenderModePreamble() const { return SizeOfScopeEvent(ZelGpuScopeEventEnd); }

void TavCommandBuffer::WriteSetRenderModePreamble(Pm4Writer& out) const { WriteScopeEvent(out, ZelGpuScopeEventEnd); }

uint32_t TavCommandBuffer::SizeOfSetRenderModePostamble() const
{
    return Pm4Type4Size(1) + SizeOfScopeEvent(ZelGpuScopeEventBegin);
}

void TavCommandBuffer::WriteSetRenderModePostamble(Pm4Writer& out) const
{
    out.Reg(TavReg::GrasLrzCntl, TavLrzFastClear);
    WriteScopeEvent(out, ZelGpuScopeEventBegin);
}

uint32_t TavCommandBuffer::SizeOfContextYieldPostamble() const
{
    // The terms stand in the order in which WriteContextYieldPostamble writes its packets.
    return SizeOfLrzFlush() + Pm4OpSize<Pm4RegToMemPayload> + Pm4Type7Size(0) + SizeOfScopeEvent(ZelGpuScopeEventBegin);
}

void TavCommandBuffer::WriteContextYieldPostamble(Pm4Writer& out) const
{
    WriteLrzFlush(out);
    // Register, count and address must equal those of the load in WriteContextYieldPreamble, or
    // the pass resumes with other visibility bits.
    out.Op(Pm4OpRegToMem, Pm4RegToMemPayload{.first = TavReg::VizPipeVisibility,
                                             .count = SavedRegisterCount,
                                             .address = m_preemption.saveAddress});
    out.Op(Pm4Op12);
    WriteScopeEvent(out, ZelGpuScopeEventBegin);
}

uint32_t TavCommandBuffer::SizeOfContextYieldPreamble() const
{
    uint32_t size = 0;
    // Counts the confirmed words of each chunk, which the write copies in a second walk. The
    // device stream must not grow between the two.
    for (const ZelBufferDesc* chunk : Device().DeviceStream()->GetChainBufDescList().Items<ZelBufferDesc>())
        size += chunk->confirmed;
    return size + Workarounds().Errata80WriteRendersToGmemScratchRegSize() + Pm4OpSize<Pm4MemToRegPayload> +
           Pm4Type7Size(0) + Pm4DisableDrawStatesSize + SizeOfScopeEvent(ZelGpuScopeEventEnd) +
           SizeOfPatchContextYieldPreamble();
}

// Brings back what the pass needs after a yield: the device stream's commands, the visibility
// bits, the scope's registers and the mode. The mode's words must stay last, because
// PatchContextYieldPreamble finds them by counting from the end.
void TavCommandBuffer::WriteContextYieldPreamble(Pm4Writer& out) const
{
    for (const ZelBufferDesc* chunk : Device().DeviceStream()->GetChainBufDescList().Items<ZelBufferDesc>())
        out.Copy(chunk->ConfirmedWords());
    // Passes true for binned, since ConfigureStartBin puts this preamble into binned passes alone.
    Workarounds().Errata80WriteRendersToGmemScratchReg(out, true);
    out.Op(Pm4OpMemToReg, Pm4MemToRegPayload{.first = TavReg::VizPipeVisibility,
                                             .count = SavedRegisterCount,
                                             .address = m_preemption.saveAddress});
    out.Op(Pm4Op13);
    out.DisableDrawStates();
    WriteScopeEvent(out, ZelGpuScopeEventEnd);
    // Fills the tail with values for direct rendering until the first patch replaces them.
    WriteResumeMode(out, ZelRenderMode::Direct, {}, false);
}

// Gives the same number of words for every mode, so that a patch can overwrite an earlier one in
// place.
void TavCommandBuffer::WriteResumeMode(Pm4Writer& out, ZelRenderMode mode, TavBinSize binSize, bool hasResolves) const
{
    const bool direct = mode == ZelRenderMode::Direct;
    if (direct || hasResolves) {
        Device().WriteRbCcuCntl(out, mode);
    } else {
        // A binned pass without resolves leaves this register alone; filler of equal length keeps
        // the bin size at its fixed place.
        out.Filler(TavDevice::SizeOfRbCcuCntl());
    }
    out.Reg(TavReg::BinSize, direct ? TavBinSizeDirect : binSize);
}

void TavCommandBuffer::PatchContextYieldPreamble(ZelRenderMode mode, TavBinSize binSize, bool hasResolves)
{
    if (m_preemption.yieldPreamble.empty()) return;
    // With a preamble of 200 words and a tail of 6, this rewrites words 194 to 199 and leaves the
    // rest as built.
    Pm4ExactWriter out(m_preemption.yieldPreamble.last(SizeOfPatchContextYieldPreamble()));
    WriteResumeMode(out, mode, binSize, hasResolves);
}

void TavCommandBuffer::InsertSetRenderMode(Pm4RenderMode mode)
{
    const TavPreemptionRecords::Block& postamble = m_preemption.renderModePostamble;
    const TavPreemptionRecords::Block& preamble = m_preemption.renderModePreamble;
    // An empty preamble is left out of the packet, which is then one command block shorter and
    // lacks the preamble flag.
    if (preamble.size == 0) {
        TopLevelStream()
            .Reserve(Pm4OpSize<Pm4SetRenderModeHead, Pm4CommandBlock>)
            .Op(Pm4OpSetRenderMode, Pm4SetRenderModeHead{.mode = mode, .flags = YieldFlags}, CommandBlockOf(postamble));
    } else {
        TopLevelStream()
            .Reserve(Pm4OpSize<Pm4SetRenderModeHead, Pm4CommandBlock, Pm4CommandBlock>)
            .Op(Pm4OpSetRenderMode, Pm4SetRenderModeHead{.mode = mode, .flags = YieldFlags | Pm4RenderModeHasPreamble},
                CommandBlockOf(postamble), CommandBlockOf(preamble));
    }
}

// Puts the render mode back and enables preemption again, which ConfigureStartBin turns off for
// binned passes. Writes nothing where the command buffer has no yield points.
void TavCommandBuffer::ResetPreemption()
{
    if (!HasYieldPoints()) return;
    InsertSetRenderMode(Pm4RenderMode::AfterPreemptionReset);
    TopLevelStream().Reserve(Pm4Type7Size(1)).Op(Pm4OpPreemptEnable, 1);
    TopLevelStream().ConfirmEntries();
}

void TavCommandBuffer::ConfigureBinPass(ZelRenderMode mode)
{
    if (HasYieldPoints()) {
        TopLevelStream().Reserve(Pm4Type7Size(1)).Op(Pm4OpPreemptEnable, 1);
        // Follows the enable, and is needed only for a pass that begins with a visibility pass.
        if (mode == ZelRenderMode::HwVizBinning) InsertSetRenderMode(Pm4RenderMode::BinningPass);
    }
    if (const uint32_t size = Workarounds().Errata80WriteRendersToGmemScratchRegSize()) {
        ZelReservation out = TopLevelStream().Reserve(size);
        Workarounds().Errata80WriteRendersToGmemScratchReg(out, ZelIsBinned(mode));
    }
}

// The preamble goes in by value, because it is patched again for the next binning pass.
void TavCommandBuffer::ConfigureStartBin(bool binned)
{
    if (!binned || !HasYieldPoints()) return;

    const TavPreemptionRecords::Block& postamble = m_preemption.yieldPostamble;
    // The yield packet holds the whole preamble, so its length counts in the reservation and in
    // the packet's own word count: 200 preamble words give a count of the payload's words plus
    // 200.
    const auto preambleSize = static_cast<uint32_t>(m_preemption.yieldPreamble.size());
    ZelReservation out =
        TopLevelStream().Reserve(Pm4OpSize<uint32_t> + Pm4OpSize<Pm4ContextYieldPayload> + preambleSize);
    out.Op(Pm4OpPreemptEnable, 0);
    out.BeginOp(Pm4OpContextYield, Pm4ContextYieldPayload::WordCount + preambleSize);
    out.Words(Pm4ContextYieldPayload{.flags = YieldFlags, .postamble = CommandBlockOf(postamble)});
    // Copies the words as they are now. A patch for this pass must come before, since a later one
    // does not reach the copy.
    out.Copy(m_preemption.yieldPreamble);
}
