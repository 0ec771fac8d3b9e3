// How recorded words get from a command buffer's streams into its workloads, and from there into the top-level stream.

#include "core/recording/command_buffer.h"
#include "device/device.h"
#include "diagnostics/bin_log.h"
#include "diagnostics/scope/gpu_scope.h"
#include "diagnostics/scope/scope_cmd_buffer_data.h"

namespace {

// A secondary samples into the scope buffer of its primary. Without one it would write through a null pointer.
ZelResult CheckScopeBuffer(const ZelCommandBuffer& primary, const ZelCommandBuffer& secondary)
{
    const ZelGpuScope* scope = primary.Device()->GpuScope();
    // Without a scope, with one driven by a tool, or with one that has neither blits nor draws to
    // sample, there is nothing to check.
    if (!scope || scope->IsToolDriven() || !scope->Has(ZelGpuScopeFlagBlit | ZelGpuScopeFlagDraw)) return ZelSuccess;
    return secondary.ScopeData().IsSampling() && !primary.ScopeData().ScopeBuffer() ? ZelErrorOutOfDeviceMemory
                                                                                    : ZelSuccess;
}

} // namespace

ZelWorkload* ZelCommandBuffer::GetCurrentWorkload()
{
    // Created on first use and then kept until CloseWorkload. A null result means that a failure
    // has been noted.
    if (m_workload) return m_workload;

    ZelWorkloadCreateData data = {
        .device = m_device, .allocator = Allocator(), .scope = Scope(), .commandBuffer = this};
    if (m_pass.renderPass) {
        // A secondary leaves the count at its default, as it records for the subpass it is called
        // from.
        if (m_primary) data.subpassCount = m_pass.renderPass->Info().SubpassCount();
        data.attachmentCount = m_pass.renderPass->Info().AttachmentCount();
    }
    m_workload = ReuseWorkload(data);
    // A workload must be in the list, since ProcessWorkload finds it there. One that cannot be
    // appended is dropped again.
    if ((m_workload || Check(ZelCreate(m_workload, data))) && !m_workloads.Append(m_workload)) {
        Check(ZelErrorOutOfHostMemory);
        ZelDrop(m_workload);
    }
    FollowSubpassStats();
    return m_workload;
}

void ZelCommandBuffer::CloseWorkload()
{
    // Must come before the pointer is cleared, because gathering writes into the current workload.
    AccumAsyncManagedBufferForSubpass();
    m_workload = nullptr;
    FollowSubpassStats();
}

void ZelCommandBuffer::StartNewWorkload()
{
    // A secondary keeps to a single workload, the only one that ExecuteCommands merges.
    if (!m_primary) return;
    CloseWorkload();
    GetCurrentWorkload();
}

void ZelCommandBuffer::GatherStretch(ZelManagedBuf& stream, ZelSubpassChunks& chunks)
{
    const ZelLightweightNode* start = stream.StretchStartNode();
    if (!start) return;

    // The stretch may begin in the middle of its first buffer, so the words before this offset,
    // which belong to earlier work, are left out.
    const uint32_t offset = ZelLightweightLinkedList::GetData<ZelBufferDesc>(start)->stretchStart;
    Check(m_workload->AccumulateBufferDescriptors(chunks, WorkloadSubpass(), start, offset));
    // Closes the stretch, so that the next gathering does not take the same words again.
    stream.EndStretch();
}

void ZelCommandBuffer::GatherWholeStream(const ZelManagedBuf& stream, ZelSubpassChunks& chunks)
{
    // Starts at the head with offset 0 and ends no stretch. The stream is left as it was, so a
    // secondary can be gathered again when it is executed once more.
    Check(m_workload->AccumulateBufferDescriptors(chunks, WorkloadSubpass(), stream.GetChainBufDescList().Head(), 0));
}

void ZelCommandBuffer::ConfirmDrawStreams()
{
    if (m_duplicatesForBinning) ConfirmStream(ZelBufferManagedTypeBinning);
    ConfirmStream(ZelBufferManagedTypeRender);
}

void ZelCommandBuffer::AccumManagedBufsForSubpass()
{
    // The streams are confirmed before their buffers are gathered below.
    if (Stats().HasRenderWork()) {
        ConfirmDrawStreams();
        ConfirmStream(ZelBufferManagedTypeStateData);
        ConfirmStream(ZelBufferManagedTypeAux);
    }
    GatherStretch(RenderStream(), m_workload->RenderChunks());
    AccumAsyncManagedBufferForSubpass();
    HwAccumManagedBufsForSubpass();
}

void ZelCommandBuffer::AccumAsyncManagedBufferForSubpass()
{
    if (!Stats().HasAsyncWork()) return;
    AsyncStream().ConfirmEntries();
    GatherStretch(AsyncStream(), m_workload->AsyncChunks());
}

void ZelCommandBuffer::ExecuteCommands(ZelCommandBuffer& secondary)
{
    ZEL_BIN_LOG(m_device, CommandBufferSecondary, this, &secondary);
    // A failed secondary passes its failure on to this command buffer. One without a workload has
    // nothing to add.
    if (!Check(secondary.m_failure) || !secondary.m_workload) return;
    if (!Check(CheckScopeBuffer(*this, secondary))) return;

    // What this command buffer has recorded so far must run first. Inside a pass the caller has seen to that.
    if (!m_inRenderPass) AccumAsyncManagedBufferForSubpass();

    m_workload->MergeSecondary(WorkloadSubpass(), secondary.Workload());
    // The secondary's chunks go behind those gathered above, which keeps the order of execution.
    if (secondary.Stats().HasAsyncWork()) GatherWholeStream(secondary.AsyncStream(), m_workload->AsyncChunks());
    if (secondary.Stats().HasRenderWork()) GatherWholeStream(secondary.RenderStream(), m_workload->RenderChunks());
    HwExecuteCommands(secondary);
}

void ZelCommandBuffer::ProcessWorkload()
{
    // Goes through the workloads in list order and skips the empty ones, such as one opened by
    // StartNewWorkload and never used.
    for (ZelWorkload* workload : m_workloads.Items<ZelWorkload>()) {
        if (!workload->HasWork()) continue;
        if (workload->Pass().trueMultipass) {
            HwProcessMultipassWorkload(*workload);
        } else {
            HwProcessWorkload(*workload);
        }
    }
}

void ZelCommandBuffer::ProcessAsync(ZelWorkload& workload, uint32_t subpass)
{
    // A copy brings the static state along in the async stream; the fills of a render pass do not.
    const uint32_t flags = workload.Stats(subpass).flags;
    if ((flags & ZelSubpassStatFlagAsyncFill) && !(flags & ZelSubpassStatFlagAsyncBlt))
        WriteBltStaticState(TopLevelStream());

    ZelSubpassChunks& chunks = workload.AsyncChunks();
    ZelLinkedListIterator iterator = chunks.runs[subpass].Iterate();
    HwInsertAsyncBltPass(iterator);
    TopLevelStream().ConfirmEntries();
    // Cleared only after the insertion, which still walks this run through the iterator. The
    // chunks are now part of the top-level stream and must not be inserted twice.
    chunks.list.Clear(chunks.runs[subpass]);
}
