// The frame of a recording: its begin and end, render passes, and the changes between graphics, compute and copy work.

#include "core/recording/command_buffer.h"
#include "device/device.h"
#include "device/memory/chained_ib1_descriptors.h"
#include "diagnostics/bin_log.h"
#include "diagnostics/scope/scope_hooks.h"

// Drives a recording from Begin to End, through render passes and switches of engine work. Begin
// resets the state and reserves the words that the streams refer to; each subpass is then opened
// by BeginSubpass and closed by EndSubpass. m_engineState holds the kind of work recorded last,
// and the transitions use it to close that work and set up the next. Failures are gathered along
// the way and returned by End.
uint64_t ZelCommandBuffer::ReserveStateWord(uint32_t value)
{
    ZelReservation word = StateStream().Reserve(1);
    word.Words(value);
    return word.GpuAddress();
}

void ZelCommandBuffer::Begin(const ZelCommandBufferBeginInfo& info)
{
    ZEL_BIN_LOG(m_device, CommandBufferBegin, this, info);
    Reset();
    m_recording = true;
    m_usage = info.usage;
    const bool continuesPass = !m_primary && (info.usage & VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT);

    m_flushTimestamp = 1;
    // The word starts at 0 and the counter at 1, so the two differ until a flush writes the word.
    m_flushTimestampAddress = ReserveStateWord(0);
    // Only the top-level stream sets a pass-done word. A secondary outside a pass has no bins, so it is always done.
    m_passDoneAddress = ReserveStateWord(!m_primary && !continuesPass);

    if (m_primary) {
        ZEL_SCOPE_HOOK(*this, BeginPrimary());
        HwInsertCacheInvalidate(ZelBufferManagedTypeIb1, 0, 0);
    }
    // The pass and subpass are stored before HwBegin, which takes no arguments. The render area
    // stays empty, as the begin info is not asked for one.
    if (continuesPass) {
        m_pass = ZelActivePass::From(info.renderPass, info.frameBuffer, {});
        SetSubpass(info.subpass);
        ZEL_SCOPE_HOOK(*this, ContinuePass());
    }
    HwBegin();

    // GetCurrentWorkload comes first so that it runs for a primary too; with the operands swapped
    // it would be skipped there.
    if (GetCurrentWorkload() && !m_primary) Check(m_workload->SetActivePass(m_pass));
}

ZelResult ZelCommandBuffer::End()
{
    // A failed recording skips the closing work, but still stops recording and returns its
    // failure.
    if (CheckStreams()) {
        TransitionToEnd();
        m_primary ? EndPrimary() : EndSecondary();
    }
    m_recording = false;
    ZEL_BIN_LOG(m_device, CommandBufferEnd, this);
    return m_failure;
}

bool ZelCommandBuffer::CheckStreams()
{
    for (const ZelManagedBuf* stream : m_streams) {
        // Each stream is checked, without stopping at the first failure. The check is repeated
        // after the closing work, which may itself write to the streams.
        if (stream) Check(stream->Status());
    }
    return !HasFailed();
}

void ZelCommandBuffer::EndPrimary()
{
    CloseWorkload();
    ProcessWorkload();
    HwPostProcessWorkload();
    ZEL_SCOPE_HOOK(*this, EndPrimary());

    // A recording with holes in it gets no submit list, so the GPU never sees it.
    if (CheckStreams()) Check(m_submitList->AddChainedIb1Descs(TopLevelStream().GetChainBufDescList()));
}

// Nothing is gathered: a primary takes these streams whole.
void ZelCommandBuffer::EndSecondary()
{
    // Draw and async streams are confirmed only if the statistics show such work. State data is
    // confirmed regardless, since Begin reserves words in it for every recording.
    if (Stats().HasRenderWork()) ConfirmDrawStreams();
    if (Stats().HasAsyncWork()) ConfirmStream(ZelBufferManagedTypeAsync);
    ConfirmStream(ZelBufferManagedTypeStateData);
    ConfirmStream(ZelBufferManagedTypeAux);
    CheckStreams();
}

void ZelCommandBuffer::BeginRenderPass(const ZelRenderPassBeginInfo& info)
{
    ZEL_BIN_LOG(m_device, CommandBufferRenderpassBegin, this, info);
    if (!info.clearValues.empty()) {
        // The array only grows, so that passes of different sizes in turn allocate nothing.
        const bool fits = info.clearValues.size() <= m_clearValues.size();
        // The count drops to 0 before the allocation, so that a failure cannot leave it promising
        // values that the array no longer holds. Six values after an array of four allocate; two
        // values after that reuse the six.
        if (!fits) m_clearValueCount = 0;
        if (!fits && !Check(m_clearValues.Allocate(Allocator(), Scope(), info.clearValues.size()))) return;
        std::ranges::copy(info.clearValues, m_clearValues.begin());
        m_clearValueCount = info.clearValues.size();
    }

    m_pass = ZelActivePass::From(info.renderPass, info.frameBuffer, info.renderArea);
    SetSubpass(0);
    m_inRenderPass = true;
    m_subpassContents = info.contents;

    TransitionToGraphics();
    HwBeginRenderPass();
    if (!HasFailed()) BeginSubpass();
}

void ZelCommandBuffer::BeginSubpass()
{
    ZEL_BIN_LOG(m_device, CommandBufferSubpassBegin, this, m_pass, m_subpass);
    ZEL_SCOPE_HOOK(*this, BeginSubpass());
    // The clears come before the render targets and dirty state are written, because the fills
    // overwrite that state. In the other order the subpass's draws would run with what the fills
    // left behind.
    WriteSubpassClears();
    HwWriteRenderTargets();
    HwProcessBltlibDirtyState(ZelPipelineTypeGraphics);
    HwBeginSubpass();
}

void ZelCommandBuffer::EndSubpass()
{
    ZEL_SCOPE_HOOK(*this, EndSubpass());
    HwFinalizeSubpass();
    AccumManagedBufsForSubpass();
    ResetPipeline(ZelPipelineTypeGraphics);
    ZEL_BIN_LOG(m_device, CommandBufferSubpassEnd, this);
}

void ZelCommandBuffer::NextSubpass(ZelSubpassContents contents)
{
    // The old subpass is closed while m_subpass still names it; only then does the index move on.
    EndSubpass();
    m_subpassContents = contents;
    SetSubpass(m_subpass + 1);
    BeginSubpass();
}

void ZelCommandBuffer::EndRenderPass()
{
    EndSubpass();
    HwEndRenderPass();

    // Emptied only after HwEndRenderPass, so that the backend still finds the pass while closing
    // it.
    m_pass = {};
    SetSubpass(0);
    m_inRenderPass = false;
    ZEL_BIN_LOG(m_device, CommandBufferRenderpassEnd, this);
    GetCurrentWorkload();
}

void ZelCommandBuffer::TransitionToGraphics()
{
    // Only compute work replaces the pipeline and bind group, so only then are the graphics ones
    // set again.
    if (m_engineState == ZelEngineStateCompute) {
        HwConfigurePostComputePass();
        HwSetPipeline(ZelPipelineTypeGraphics);
        HwSetBindGroup();
    }
    ZEL_SCOPE_HOOK(*this, EndEngineWork());
    m_engineState = ZelEngineStateGraphics;
}

void ZelCommandBuffer::TransitionToCompute()
{
    switch (m_engineState) {
    case ZelEngineStateCompute: return;
    case ZelEngineStateGraphics:
        HwSetPipeline(ZelPipelineTypeCompute);
        HwSetBindGroup();
        break;
    case ZelEngineStateCopy:
        ZEL_SCOPE_HOOK(*this, EndEngineWork());
        // Copy work leaves dirty state behind, which is processed for compute here instead of
        // setting the pipeline again.
        HwProcessBltlibDirtyState(ZelPipelineTypeCompute);
        break;
    case ZelEngineStateNone: break;
    }
    ZEL_SCOPE_HOOK(*this, Begin(ZelScopeCompute));
    HwConfigurePreComputePass();
    m_engineState = ZelEngineStateCompute;
}

void ZelCommandBuffer::TransitionToCopy()
{
    // Runs for every copy, even when copies follow one another; the static state below is written
    // only on entering copy work.
    HwConfigurePreAsyncBlt();
    if (m_engineState == ZelEngineStateCopy) return;

    if (m_engineState == ZelEngineStateCompute) HwConfigurePostComputePass();
    ZEL_SCOPE_HOOK(*this, EndEngineWork());
    ZEL_SCOPE_HOOK(*this, Begin(ZelScopeBlits));
    WriteBltStaticState(AsyncStream());
    m_engineState = ZelEngineStateCopy;
}

void ZelCommandBuffer::TransitionToEnd()
{
    // Compute work left open at the end gets the same closing step as on a switch to graphics or
    // copies.
    if (m_engineState == ZelEngineStateCompute) HwConfigurePostComputePass();
    ZEL_SCOPE_HOOK(*this, EndEngineWork());
    m_engineState = ZelEngineStateNone;
}

// With a log, the record and then the bind are made out of line: the bind itself then keeps nothing across a call.
void ZelCommandBuffer::SetPipelineInEntryOrder(ZelPipelineType type, const ZelPipeline* pipeline)
{
    if (ZEL_BIN_LOG_IS_ON(m_device, CommandBufferSetPipeline)) [[unlikely]]
        return SetPipelineLogged(pipeline, type);
    StorePipeline(pipeline, type);
}

[[gnu::cold, gnu::noinline]] void ZelCommandBuffer::SetPipelineLogged(const ZelPipeline* pipeline, ZelPipelineType type)
{
    // The log is used without a null test, because SetPipelineInEntryOrder comes here only when it
    // is on.
    m_device->BinLog()->CommandBufferSetPipeline(this, pipeline, type);
    StorePipeline(pipeline, type);
}

// The graphics pipeline stays bound, and is validated again.
void ZelCommandBuffer::ResetPipeline(ZelPipelineType type)
{
    ZEL_BIN_LOG(m_device, CommandBufferResetPipeline, this, m_pipelines[type], type);
    if (type == ZelPipelineTypeCompute) {
        // PostDispatch dereferences this pointer, so a compute pipeline must be bound again before
        // the next dispatch.
        m_pipelines[type] = nullptr;
    } else {
        HwSetPipeline(type);
    }
}
