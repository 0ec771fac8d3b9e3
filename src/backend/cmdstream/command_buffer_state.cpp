// Bound pipelines, buffers and dynamic state, and the validation that hands what changed to the GPU before a draw or
// dispatch.

#include "backend/cmdstream/command_buffer.h"
#include "backend/state/pipelines/dynamic_state.h"
#include "backend/state/pipelines/pipeline.h"
#include "backend/state/shaders/program.h"
#include "common/make_table.h"
#include "core/objects/resources/resource.h"
#include "diagnostics/scope/scope_hooks.h"

namespace {

// The groups that come from the pipeline or from the command buffer, as the pipeline declares.
struct DynamicGroup {
    ZelDynamicStateMask state;
    TavSdsGroupId id;
};

constexpr std::array<DynamicGroup, 4> DynamicGroups = {{
    {ZelDynamicViewport, TavSdsGroupViewport},
    {ZelDynamicScissor, TavSdsGroupScissor},
    {ZelDynamicBlendConstants, TavSdsGroupBlendConstants},
    {ZelDynamicDepthBias, TavSdsGroupDepthBias},
}};

// Payload of the Pm4OpRegToScratch that moves two registers behind the draw index.
constexpr uint32_t DrawBasesToScratchRam = 0x06500000 | ToUnderlying(TavReg::Scratch0);

[[gnu::always_inline]] inline void InsertWords(ZelManagedBuf& stream, std::span<const uint32_t> words)
{
    if (!words.empty()) stream.Reserve(static_cast<uint32_t>(words.size())).Copy(words);
}

// Room in a draw stream for a set-draw-state packet, where GetSpace would give it. Nothing asks a stream for the
// address of such a packet, so the open chunk's room is taken without GetSpace's note of where it begins.
[[gnu::always_inline]] inline uint32_t* GetPacketSpace(ZelManagedBuf& stream, uint32_t words)
{
    if (uint32_t* space = stream.GetSpaceInOpenChunk(words)) [[likely]]
        return space;
    return stream.GetSpace(words);
}

void InsertSetDrawStatePacket(ZelManagedBuf& stream, const TavPipeline& pipeline, ZelGfxPass pass = ZelGfxPassRender)
{
    const auto size = static_cast<uint32_t>(pipeline.SetDrawStatePacket(pass).size());
    if (uint32_t* to = GetPacketSpace(stream, size)) pipeline.CopySetDrawStatePacket(to, pass);
}

void InsertDirtyGroups(ZelManagedBuf& stream, TavSdsGroupTable& table)
{
    table.WriteDirtyGroups([&stream](uint32_t words) { return GetPacketSpace(stream, words); });
}

void InsertImmediateGroup(ZelManagedBuf& stream, TavSdsGroupTable& table, uint64_t address, uint32_t words)
{
    table.Immediate().PointAt(address, words);
    ZelReservation out = stream.Reserve(TavSizeOfSetDrawState(1));
    TavWriteSetDrawState(out, table.Immediate());
}

} // namespace

// ---- Binding ----

void TavCommandBuffer::ResetBoundState()
{
    m_vertexOffsets = {};
    m_stencil = {};
    m_staticStates = m_staticGroups = 0;
    // What a draw waits for is known only within one recording; a secondary's first draws must wait.
    m_errata80 = {};
}

[[gnu::flatten]] void TavCommandBuffer::HwSetPipeline(ZelPipelineType type)
{
    m_dirty |= ZelDirtyPipeline;
    if (type != ZelPipelineTypeGraphics || !m_pipelines[type]) return;

    const uint32_t wereStatic = std::exchange(m_staticStates, ~m_pipelines[type]->Info().dynamicStates);
    if (m_staticStates == wereStatic) [[likely]] {
        // Only what was set since the last bind is dropped: no group comes back.
        m_renderGroups.ClearMarks(m_staticGroups);
        m_binningGroups.ClearMarks(m_staticGroups);
        return;
    }

    m_staticGroups = 0;
#pragma GCC unroll 4
    for (const auto [state, id] : DynamicGroups) {
        if (m_staticStates & state) {
            DropGroup(id);
            m_staticGroups |= TavSdsGroupTable::MarkOf(id);
        } else if (wereStatic & state) {
            // It may have been set for this pipeline while the previous one was still bound.
            RestoreGroup(id);
        }
    }
}

void TavCommandBuffer::HwSetIndexBuffer()
{
    const auto& [buffer, offset, indexSize] = m_indexBinding;
    m_indexBuffer.address = buffer->GpuAddress(offset);
    if (!IsAnyOf(indexSize, 1u, 2u, 4u)) return;

    m_indexBuffer.count = offset < buffer->BufferSize() ? Low32(buffer->BufferSize() - offset) / indexSize : 0;
    m_indexBuffer.size = static_cast<TavIndexSize>(Log2Floor(indexSize));
}

void TavCommandBuffer::HwSetDynamicStencilReference(VkStencilFaceFlags faces, uint32_t value)
{
    m_stencil.SetDynamic(&TavStencilRefAndMasks::reference, faces, value);
}

void TavCommandBuffer::HwSetDynamicStencilWriteMask(VkStencilFaceFlags faces, uint32_t value)
{
    m_stencil.SetDynamic(&TavStencilRefAndMasks::writeMask, faces, value);
}

void TavCommandBuffer::HwSetDynamicStencilCompareMask(VkStencilFaceFlags faces, uint32_t value)
{
    m_stencil.SetDynamic(&TavStencilRefAndMasks::compareMask, faces, value);
}

void TavCommandBuffer::HwWriteDynamicBlendConstants(std::span<const float, 4> constants)
{
    ZelReservation out = StateStream().Reserve(TavSizeOfBlendConstants());
    TavWriteBlendConstants(out, constants);
    m_renderGroups.Set(TavSdsGroupBlendConstants, out.GpuAddress(), TavSizeOfBlendConstants());
}

void TavCommandBuffer::HwWriteDynamicDepthBias(float constantFactor, float clamp, float slopeFactor)
{
    ZelReservation out = StateStream().Reserve(TavSizeOfDepthBias());
    TavWriteDepthBias(out, {.constantFactor = constantFactor, .clamp = clamp, .slopeFactor = slopeFactor});
    m_renderGroups.Set(TavSdsGroupDepthBias, out.GpuAddress(), TavSizeOfDepthBias());
}

// Nothing that the GPU was told holds any longer: a blit has run, or a subpass begins, whose every bin but the first
// starts with the state that its last draw left.
void TavCommandBuffer::HwProcessBltlibDirtyState(ZelPipelineType type)
{
    if (type == ZelPipelineTypeGraphics) WriteDynamicState(AsTav(m_pipelines[type]));
    HwSetPipeline(type);
    HwSetBindGroup();
    if (m_vertexBuffers.count != 0) {
        m_renderGroups.MarkDirty(TavSdsGroupVertexBuffers);
        if (DuplicatesForBinning()) m_binningGroups.MarkDirty(TavSdsGroupVertexBuffers);
    }
    m_vertexOffsets = {};
}

void TavCommandBuffer::WriteDynamicState(const TavPipeline* pipeline)
{
    for (const auto [state, id] : DynamicGroups) {
        if (!pipeline || pipeline->IsDynamic(state)) RestoreGroup(id);
    }
    m_stencil.changed |= m_stencil.setByApplication;
    if (m_pushConstants.count != 0) m_dirty |= ZelDirtyPushConstants;
}

// ---- A group in both tables ----

void TavCommandBuffer::SetGroup(TavSdsGroupId id, uint64_t address, uint32_t words)
{
    m_renderGroups.Set(id, address, words);
    if (DuplicatesForBinning()) m_binningGroups.Set(id, address, words);
}

void TavCommandBuffer::DropGroup(TavSdsGroupId id)
{
    m_renderGroups.MarkClean(id);
    m_binningGroups.MarkClean(id);
}

void TavCommandBuffer::RestoreGroup(TavSdsGroupId id)
{
    if (m_renderGroups[id].HasWords()) m_renderGroups.MarkDirty(id);
    if (m_binningGroups[id].HasWords()) m_binningGroups.MarkDirty(id);
}

// ---- Validation ----

void TavCommandBuffer::HwValidateState()
{
    if (m_dirty != 0 || m_stencil.changed || m_renderGroups.IsDirty() || m_binningGroups.IsDirty()) WriteChangedState();
}

// Apart from its caller, so that a draw with unchanged state does not pay for this one's frame.
[[gnu::noinline, gnu::flatten]] void TavCommandBuffer::WriteChangedState()
{
    const TavPipeline& pipeline = *AsTav(m_pipelines[ActiveBindPoint()]);
    if (m_dirty != 0) ValidateDirtyState(pipeline);
    if (m_stencil.changed && !IsComputing()) WriteDynamicStencil(pipeline);

    if (m_renderGroups.IsDirty()) InsertDirtyGroups(ActiveStream(), m_renderGroups);
    if (m_binningGroups.IsDirty()) InsertDirtyGroups(BinningStream(), m_binningGroups);
}

void TavCommandBuffer::ValidateDirtyState(const TavPipeline& pipeline)
{
    const bool pushConstants = m_dirty & ZelDirtyPushConstants;
    const bool drawParams =
        (m_dirty & (ZelDirtyPipeline | ZelDirtyVertexInstanceBase)) && pipeline.HwProgram().UsesDrawParams();

    if (pushConstants) WritePushConstsScratchRAM();
    if (drawParams) {
        WriteDrawParamScratchRAM(ActiveStream());
        if (DuplicatesForBinning()) WriteDrawParamScratchRAM(BinningStream());
    }

    // The pipeline's streams load those two from the scratch RAM; without a new pipeline they must run again.
    bool lrzWritten = false;
    if (m_dirty & ZelDirtyPipeline) {
        lrzWritten = ValidatePipeline(pipeline);
    } else {
        if (pushConstants) WriteIncrementalPushConstants(pipeline);
        if (drawParams) WriteIncrementalDrawParam(pipeline);
    }

    if ((m_dirty & ZelDirtyLrz) && !lrzWritten && !IsComputing()) ValidateLrz(pipeline);
    ValidateDescriptors(*AsTav(pipeline.Program()));

    // Mostly none of them, as after a switch of pipelines: then one test is enough.
    if (m_dirty & (ZelDirtyScissor | ZelDirtyViewport | ZelDirtyVertexBuffers)) {
        if ((m_dirty & ZelDirtyScissor) && m_scissors.count != 0) WriteDynamicScissor();
        if ((m_dirty & ZelDirtyViewport) && m_viewports.count != 0) WriteDynamicViewport();
        if ((m_dirty & ZelDirtyVertexBuffers) && m_vertexBuffers.count != 0) WriteVertexBuffers();
    }
}

// Returns whether it has done the LRZ step as well.
bool TavCommandBuffer::ValidatePipeline(const TavPipeline& pipeline)
{
    TavWorkarounds::Errata80MergePipelineFields(m_errata80, pipeline.Errata80Fields(), m_errata80PipelineBits);
    m_dirty |= ZelDirtyLrz;
    if (BindsInRuns()) {
        // Only a primary binds in runs, and a primary's workload has its own subpasses.
        if (TavLrzState* lrz = Workload().LrzState(SubpassIndex())) {
            BindInPass(pipeline, *lrz);
            return true;
        }
    }

    WritePipeline(pipeline);
    if (!IsComputing() && IsPrimary()) WriteRbRenderControl(&pipeline, true);
    ZEL_SCOPE_HOOK(*this, Program(pipeline));
    return false;
}

// A graphics pipeline bound in a primary's pass, whose blocks can then be known before any of them is written: the
// groups name the pipeline's streams, and no scope writes its samples between them. A scope can begin at any time, as
// a capture on demand does, so it is asked at each bind.
bool TavCommandBuffer::BindsInRuns() const { return m_bindsInRuns && !IsComputing() && !ZelScopeHooks::Exist(*this); }

// What ValidatePipeline and then ValidateLrz write for such a pipeline, in the same order in each stream. Where the
// open chunk has room for all the blocks that a stream gets, they come from one run of reservations, which places each
// where its own reservation would have; otherwise each has its own, at the same step as in the general path, so that
// the streams take new chunks in the same order.
void TavCommandBuffer::BindInPass(const TavPipeline& pipeline, TavLrzState& lrz)
{
    const auto binningSize = static_cast<uint32_t>(pipeline.SetDrawStatePacket(ZelGfxPassBinning).size());

    // Asked before the blocks are written, which hold nothing that the answer changes: it changes the record, and may
    // log the answer, which the blocks log nothing before. The fill that replaces a fast clear must follow the blocks
    // of render control, so then the general path writes them.
    if (!KeepsLrzFastClear(lrz, pipeline)) {
        WritePipeline(pipeline);
        WriteRbRenderControl(&pipeline, true);
        ReplaceLrzFastClear(lrz, pipeline);
        WriteLrzStates(lrz);
        return;
    }

    InsertSetDrawStatePacket(RenderStream(), pipeline);
    std::array<uint32_t*, 2> binning;
    const bool binningRun = BinningStream().GetSpacesInOpenChunk({binningSize, LrzBinningSize}, binning);
    if (binningRun) {
        pipeline.CopySetDrawStatePacket(binning[0], ZelGfxPassBinning);
        Pm4ExactWriter(binning[1], LrzBinningSize).Reg(TavReg::GrasLrzCntl, lrz.binningControl);
    } else {
        InsertSetDrawStatePacket(BinningStream(), pipeline, ZelGfxPassBinning);
    }
    NoteStaticStencil(pipeline);

    std::array<uint32_t*, 3> state;
    if (StateStream().GetSpacesInOpenChunk({RenderControlSize, RenderControlSize, LrzStatesSize}, state)) {
        SetRenderControl(RenderControlOf(&pipeline), state[0], state[1]);
        SetLrzStates(lrz, state[2]);
    } else {
        WriteRbRenderControl(&pipeline, true);
        SetLrzStates(lrz, StateStream().GetSpace(LrzStatesSize));
    }
    if (!binningRun) BinningStream().Reserve(LrzBinningSize).Reg(TavReg::GrasLrzCntl, lrz.binningControl);
}

void TavCommandBuffer::WritePipeline(const TavPipeline& pipeline)
{
    const bool graphics = pipeline.Type() == ZelPipelineTypeGraphics;
    const bool binning = graphics && DuplicatesForBinning();

    if (Settings().PipelineStreamsInGpuMemory) {
        InsertSetDrawStatePacket(ActiveStream(), pipeline);
        if (binning) InsertSetDrawStatePacket(BinningStream(), pipeline, ZelGfxPassBinning);
    } else {
        for (uint32_t index = 0; index < TavPipeline::StreamCount; index++) {
            if (pipeline.Streams()[index].IsEmpty()) continue;
            InsertWords(ActiveStream(), pipeline.Streams()[index].Words());
            if (binning) InsertWords(BinningStream(), pipeline.Streams(ZelGfxPassBinning)[index].Words());
        }
    }
    if (graphics) NoteStaticStencil(pipeline);
}

// The stencil registers then take the pipeline's values at the next draw.
void TavCommandBuffer::NoteStaticStencil(const TavPipeline& pipeline)
{
    if (~pipeline.Info().dynamicStates & ZelDynamicStencilValues) m_stencil.changed = true;
}

// ---- LRZ and render control, which follow the pipeline ----
// Here so that a pipeline bind's validation takes them inline; the render-target writer calls WriteRbRenderControl
// too, and its partner ValidateRbRenderControl is in command_buffer_lrz.cpp.

uint32_t TavCommandBuffer::RenderControlOf(const TavPipeline* pipeline) const
{
    const TavRbRenderCntl ofPipeline = {.earlyDepth = pipeline && pipeline->IsFragmentShaderInactive()};
    return m_renderControl | ofPipeline.Pack();
}

void TavCommandBuffer::WriteRbRenderControl(const TavPipeline* pipeline, bool markDirty)
{
    const auto write = [&](TavSdsGroupTable& table, ZelBufferManagedType type, uint32_t value) {
        ZelReservation block = StateStream().Reserve(RenderControlSize);
        block.Reg(TavReg::RbRenderCntl, value);

        TavSdsGroupEntry& entry = table[TavSdsGroupRenderControl];
        entry.PointAt(block.GpuAddress(), RenderControlSize);
        if (markDirty) return table.MarkDirty(TavSdsGroupRenderControl);

        ZelReservation out = Stream(type).Reserve(TavSizeOfSetDrawState(1));
        TavWriteSetDrawState(out, entry);
    };

    const uint32_t renderValue = RenderControlOf(pipeline);

    // The two blocks of a bind, from one run where the open chunk has room for both.
    if (markDirty && DuplicatesForBinning()) {
        std::array<uint32_t*, 2> blocks;
        if (StateStream().GetSpacesInOpenChunk({RenderControlSize, RenderControlSize}, blocks))
            return SetRenderControl(renderValue, blocks[0], blocks[1]);
    }
    write(m_renderGroups, ZelBufferManagedTypeRender, renderValue);
    if (DuplicatesForBinning()) write(m_binningGroups, ZelBufferManagedTypeBinning, m_binningRenderControl);
}

// Into two blocks of the open chunk of the state stream, which both tables then name.
void TavCommandBuffer::SetRenderControl(uint32_t renderValue, uint32_t* render, uint32_t* binning)
{
    Pm4ExactWriter(render, RenderControlSize).Reg(TavReg::RbRenderCntl, renderValue);
    Pm4ExactWriter(binning, RenderControlSize).Reg(TavReg::RbRenderCntl, m_binningRenderControl);
    m_renderGroups.Set(TavSdsGroupRenderControl, StateStream().GpuAddressOf(render), RenderControlSize);
    m_binningGroups.Set(TavSdsGroupRenderControl, StateStream().GpuAddressOf(binning), RenderControlSize);
}

void TavCommandBuffer::ValidateLrz(const TavPipeline& pipeline)
{
    TavLrzState* lrz = Workload().LrzState(WorkloadSubpass());
    if (!lrz) return;

    if (IsPrimary() && lrz->valid) ValidateLrzStates(*lrz, pipeline);
    WriteLrzStates(*lrz);
}

// The mode's group mask picks one of the two groups: after a visibility pass, which has written LRZ, bins only test it.
void TavCommandBuffer::WriteLrzStates(const TavLrzState& lrz)
{
    SetLrzStates(lrz, StateStream().GetSpace(LrzStatesSize));
    if (DuplicatesForBinning()) BinningStream().Reserve(LrzBinningSize).Reg(TavReg::GrasLrzCntl, lrz.binningControl);
}

// Into room of the state stream's open chunk, or nowhere when it is null.
void TavCommandBuffer::SetLrzStates(const TavLrzState& lrz, uint32_t* words)
{
    constexpr uint32_t Size = Pm4Type4Size(1);
    Pm4ExactWriter block(words, LrzStatesSize);
    block.Reg(TavReg::GrasLrzCntl, lrz.controlWithoutWrite);
    block.Reg(TavReg::GrasLrzCntl, lrz.control);
    const uint64_t address = words ? StateStream().GpuAddressOf(words) : 0;
    m_renderGroups.Set(TavSdsGroupLrz, address, Size);
    m_renderGroups.Set(TavSdsGroupLrzWrite, address + Size * sizeof(uint32_t), Size);
}

void TavCommandBuffer::ValidateLrzStates(TavLrzState& lrz, const TavPipeline& pipeline)
{
    if (!KeepsLrzFastClear(lrz, pipeline)) ReplaceLrzFastClear(lrz, pipeline);
}

// Updates the record for the pipeline; false when the buffer must be filled instead of fast cleared.
bool TavCommandBuffer::KeepsLrzFastClear(TavLrzState& lrz, const TavPipeline& pipeline)
{
    if (!lrz.valid || Settings().LrzMode == TavLRZMode::Disabled) return true;
    return Workload().ValidateLrzStates(lrz, pipeline) == ZelSuccess;
}

// ---- Push constants and draw parameters ----

void TavCommandBuffer::WritePushConstsScratchRAM()
{
    if (m_pushConstants.count == 0) return;

    const uint32_t size = TavSizeOfScratchWrite(m_pushConstants.count);
    ZelReservation out = StateStream().Reserve(size);
    out.BeginOp(Pm4OpScratchWrite, 1 + m_pushConstants.count);
    out.Words(TavScratchRam::PushConstants);
    out.Copy(m_pushConstants.InUse());

    m_renderGroups.Immediate().SetFlag(TavSdsFlagCompute, IsComputing());
    InsertImmediateGroup(ActiveStream(), m_renderGroups, out.GpuAddress(), size);
    if (DuplicatesForBinning() && !IsComputing())
        InsertImmediateGroup(BinningStream(), m_binningGroups, out.GpuAddress(), size);
}

void TavCommandBuffer::WriteDrawParamScratchRAM(ZelManagedBuf& stream)
{
    if (m_draw.indirectAddress == 0) {
        stream.Reserve(Pm4OpSize<TavScratchRam, TavScratchDrawParams>)
            .Op(Pm4OpScratchWrite, TavScratchRam::DrawParams,
                TavScratchDrawParams{.drawIndex = m_draw.drawIndex,
                                     .firstVertex = m_draw.firstVertex,
                                     .firstInstance = m_draw.firstInstance});
        return;
    }

    ZelReservation out =
        stream.Reserve(Pm4OpSize<TavScratchRam, uint32_t> + Pm4OpSize<Pm4MemToRegPayload> + Pm4Type7Size(1));
    out.Op(Pm4OpScratchWrite, TavScratchRam::DrawParams, m_draw.drawIndex);
    out.Op(Pm4OpMemToReg,
           Pm4MemToRegPayload{.first = TavReg::Scratch0, .count = 2, .address = m_draw.IndirectBasesAddress()});
    out.Op(Pm4OpRegToScratch, DrawBasesToScratchRam);
}

void TavCommandBuffer::WriteIncrementalPushConstants(const TavPipeline& pipeline)
{
    ReloadPipelineStream(pipeline, TavSdsGroupPushConstants);
}

void TavCommandBuffer::WriteIncrementalDrawParam(const TavPipeline& pipeline)
{
    ReloadPipelineStream(pipeline, TavSdsGroupDrawParam);
}

void TavCommandBuffer::ReloadPipelineStream(const TavPipeline& pipeline, TavSdsGroupId id)
{
    const TavPipelineStream& render = pipeline.Stream(id);
    const TavPipelineStream& binning = pipeline.Stream(id, ZelGfxPassBinning);
    if (render.IsEmpty()) return;

    // A stream in host memory has no address for a group to name.
    if (!Settings().PipelineStreamsInGpuMemory) {
        InsertWords(ActiveStream(), render.Words());
        if (DuplicatesForBinning()) InsertWords(BinningStream(), binning.Words());
        return;
    }

    m_renderGroups[id].SetFlag(TavSdsFlagCompute, IsComputing());
    m_renderGroups.Set(id, render.gpuAddress, render.count);
    if (DuplicatesForBinning() && !binning.IsEmpty()) m_binningGroups.Set(id, binning.gpuAddress, binning.count);
}

// ---- Dynamic state and vertex buffers ----

// These two may have been set before a pipeline with values of its own was bound; they then wait for a later one.

void TavCommandBuffer::WriteDynamicViewport()
{
    const uint32_t size = TavSizeOfViewport(m_viewports.count);
    ZelReservation out = StateStream().Reserve(size);
    TavWriteViewport(out, m_viewports.InUse());
    SetGroup(TavSdsGroupViewport, out.GpuAddress(), size);
    if (m_staticStates & ZelDynamicViewport) DropGroup(TavSdsGroupViewport);
}

void TavCommandBuffer::WriteDynamicScissor()
{
    const uint32_t size = TavSizeOfScissor(m_scissors.count);
    ZelReservation out = StateStream().Reserve(size);
    TavWriteScissor(out, m_scissors.InUse());
    SetGroup(TavSdsGroupScissor, out.GpuAddress(), size);
    if (m_staticStates & ZelDynamicScissor) DropGroup(TavSdsGroupScissor);
}

[[gnu::noinline]] void TavCommandBuffer::WriteDynamicStencil(const TavPipeline& pipeline)
{
    const ZelStencilValues& front = pipeline.StateValues().frontStencil;
    const ZelStencilValues& back = pipeline.StateValues().backStencil;
    if (!pipeline.IsDynamic(ZelDynamicStencilReference))
        m_stencil.Store(&TavStencilRefAndMasks::reference, front.reference, back.reference);
    if (!pipeline.IsDynamic(ZelDynamicStencilWriteMask))
        m_stencil.Store(&TavStencilRefAndMasks::writeMask, front.writeMask, back.writeMask);
    if (!pipeline.IsDynamic(ZelDynamicStencilCompareMask))
        m_stencil.Store(&TavStencilRefAndMasks::compareMask, front.compareMask, back.compareMask);

    InsertInDrawStreams(m_stencil);
}

void TavCommandBuffer::WriteVertexBuffers()
{
    static constexpr auto Headers = MakeTable<ZelMaxVertexSlots>(
        [](uint32_t index) { return Pm4Type4(TavReg::VfdBuffer + index * TavVertexBindingStride, 3); });

    const uint32_t count = std::min(m_vertexBuffers.count, ZelMaxVertexSlots);
    const uint32_t size = count * Pm4Type4Size(3);

    ZelReservation out = StateStream().Reserve(size);
    for (uint32_t index = 0; index < count; index++) {
        const ZelVertexBinding& binding = m_vertexBuffers.entries[index];
        out.Words(Headers[index], Pm4Address{binding.address}, binding.size);
    }
    SetGroup(TavSdsGroupVertexBuffers, out.GpuAddress(), size);
}
