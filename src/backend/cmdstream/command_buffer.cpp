/*
 * Carries out the steps of recording that concern a command buffer as a whole: its reset and
 * begin, the edges of render passes and subpasses, secondaries, and the blit and compute passes
 * around them. Subpass state goes into the render, binning and query streams. At the end of a
 * subpass the binning and query stretches are gathered into chunk lists of the workload, and
 * secondaries add their whole streams to the same lists. Each size function for async blits must
 * count exactly what its writing counterpart emits, so change the two together.
 */
#include "backend/cmdstream/command_buffer.h"

#include "backend/state/descriptors/pipeline_layout.h"
#include "device/memory/mem_obj.h"
#include "diagnostics/scope/gpu_scope.h"
#include "diagnostics/scope/scope_hooks.h"

TavCommandBuffer* TavCommandBuffer::CreateObject(const CreateData& data)
{
    return ZelConstruct<TavCommandBuffer>(data);
}

TavCommandBuffer::TavCommandBuffer(const CreateData& data)
    : ZelCommandBuffer(data), m_scratchAddress(data.device->ScratchMemory()->GpuAddress()),
      m_spareConditionMemory(data.allocator, data.scope)
{
}

// Not in HwDestroy: the workloads go after that, and hand their memory back only then.
TavCommandBuffer::~TavCommandBuffer() { HwReleaseResources(); }

ZelResult TavCommandBuffer::HwInit()
{
    m_renderGroups.InitSDSGroupInfo();
    m_binningGroups.InitSDSGroupInfo();
    return ZelSuccess;
}

void TavCommandBuffer::HwDestroy(const ZelAllocatorStack*) {}

void TavCommandBuffer::HwReset(const ZelAllocatorStack*)
{
    m_vizPatches.Clear();
    m_renderGroups.Reset();
    m_binningGroups.Reset();
    ResetBoundState();
    m_descriptorTemplate.Discard();

    if (HasYieldPoints()) BuildPreemptionRecords(Device().GpuScope());
    ResetPreemption();
}

// Only the spares: the workloads of a recording that may still run keep theirs.
void TavCommandBuffer::HwReleaseResources()
{
    while (auto* memory = m_spareConditionMemory.PopHead<ZelMemObj>())
        ZelDrop(memory);
}

uint32_t TavCommandBuffer::HwGetMaxBoundDescriptorSets() const { return TavMaxBoundDescriptorSets; }

// First fit: the search takes the first spare that is large enough, not the closest in size. With
// spares for 2 and 5 subpasses, a request for 3 passes over the first and takes the second. The
// memory leaves the list here, so the caller holds it until it goes back through
// ReleaseConditionMemory.
ZelResult TavCommandBuffer::AcquireConditionMemory(uint32_t subpassCount, ZelMemObj*& memory)
{
    const uint64_t size = subpassCount * sizeof(TavSubpassCondInfo);
    for (ZelLinkedListNode* node = m_spareConditionMemory.Head(); node; node = node->next) {
        if (ZelLinkedList::GetData<ZelMemObj>(node)->Size() < size) continue;
        memory = ZelLinkedList::GetData<ZelMemObj>(node);
        m_spareConditionMemory.DeleteEntry(node);
        return ZelSuccess;
    }
    return ZelCreate(memory, {.device = &Device(),
                              .allocator = Allocator(),
                              .scope = Scope(),
                              .size = size,
                              .alignment = alignof(TavSubpassCondInfo),
                              .flags = ZelMemFlagsShared,
                              .ownerType = ZelObjectType::Internal});
}

ZelAttachmentCmdTable TavCommandBuffer::AttachmentCmdTable(uint32_t index, uint32_t slots)
{
    ZelArray<const ZelOrderedBufferDescriptors*>& table = m_attachmentCmdTables[index];
    // The array is only reallocated when it is too small, so a later call for the same index
    // reuses and clears the same entries. A table must be used up before the next one of its index
    // is asked for.
    if (table.size() < slots && !Check(table.Allocate(Allocator(), Scope(), slots))) return {};
    const ZelAttachmentCmdTable used(table.begin(), slots);
    std::ranges::fill(used, nullptr);
    return used;
}

void TavCommandBuffer::ReleaseConditionMemory(ZelMemObj* memory)
{
    // If the list cannot take the entry, the reference is dropped here, as nothing else would hold
    // it.
    if (!m_spareConditionMemory.Append(memory)) ZelDrop(memory);
}

void TavCommandBuffer::HwBegin()
{
    // What follows goes into the top-level stream's opening, which a secondary leaves to its
    // primary.
    if (!IsPrimary()) return;

    // Only now is it known that there is no scope buffer for a preemption's samples.
    if (m_preemption.scope && !m_preemption.scope->IsToolDriven() && !ScopeData().ScopeBuffer()) {
        BuildPreemptionRecords(nullptr);
        ResetPreemption();
    }
    WriteDisableAllSDSGroups(ZelBufferManagedTypeIb1);
    InsertCcuCacheInvalidate(ZelBufferManagedTypeIb1, true, true);
}

void TavCommandBuffer::HwBeginRenderPass()
{
    CloseWorkload();
    if (ZelWorkload* workload = GetCurrentWorkload()) Check(workload->SetActivePass(Pass()));
}

void TavCommandBuffer::HwEndRenderPass() { CloseWorkload(); }

void TavCommandBuffer::HwBeginSubpass()
{
    RenderStream().Reserve(Pm4Type7Size(1)).Op(Pm4Op23, 1);
    Workarounds().Errata80SetBeginSubpassState(m_errata80);
    StopLrzWritesIfColorTargetsChanged();
}

// What a draw hides in one set of colour targets may still have to be drawn into another.
void TavCommandBuffer::StopLrzWritesIfColorTargetsChanged()
{
    TavLrzState* lrz = Workload().LrzState(WorkloadSubpass());
    if (!lrz || lrz->writesStopped) return;

    const ZelSubpassDescription& current = Pass().renderPass->Subpass(WorkloadSubpass());
    // Walks back to the nearest earlier subpass with the same depth attachment, and that one alone
    // decides. Say subpass 3 uses depth D, subpass 2 another depth, and subpass 1 D with other
    // colours: 2 is skipped, 1 differs, and writes stop. In subpass 0 the loop does not run.
    for (uint32_t index = WorkloadSubpass(); index-- > 0;) {
        const ZelSubpassDescription& earlier = Pass().renderPass->Subpass(index);
        if (earlier.depthStencil != current.depthStencil) continue;
        lrz->writesStopped = !std::ranges::equal(earlier.colors, current.colors);
        return;
    }
}

void TavCommandBuffer::HwFinalizeSubpass()
{
    const uint32_t subpass = WorkloadSubpass();
    // A size of 0 covers everything, and this variant waits for idle first.
    if (Pass().trueMultipass) HwInsertCacheInvalidate(ZelBufferManagedTypeRender, 0, 0);

    const TavLrzState* lrz = Workload().LrzState(subpass);
    if (lrz && lrz->used) InsertLrzFlushInvalidate(BinningStream());

    Workload().HwSetViewMask(subpass, SubpassViews());
    DetermineRenderMode(subpass);
}

void TavCommandBuffer::HwAccumManagedBufsForSubpass()
{
    if (HasStream(ZelBufferManagedTypeQuery))
        GatherStretch(Stream(ZelBufferManagedTypeQuery), Workload().QueryChunks());
    // Compute subpasses have nothing for the visibility pass, so their stretch is left out.
    if (DuplicatesForBinning() && !Subpass().isCompute) GatherStretch(BinningStream(), Workload().BinningChunks());
}

void TavCommandBuffer::HwExecuteCommands(ZelCommandBuffer& secondary)
{
    if (DuplicatesForBinning()) GatherWholeStream(secondary.BinningStream(), Workload().BinningChunks());

    const bool hasQueries = secondary.Stats().flags & ZelSubpassStatFlagQueryInPass;
    if (hasQueries && secondary.HasStream(ZelBufferManagedTypeQuery)) {
        // This must come before the secondary's stream is gathered, because chunks run in the
        // order in which they are listed. Otherwise its queries would read the word before the
        // copy.
        ForwardPassDoneWord(secondary);
        GatherWholeStream(secondary.Stream(ZelBufferManagedTypeQuery), Workload().QueryChunks());
    }
}

// A secondary's queries take their availability from its own pass-done word, which must follow this one's in each bin.
void TavCommandBuffer::ForwardPassDoneWord(const ZelCommandBuffer& secondary)
{
    if (!HasStream(ZelBufferManagedTypeQuery)) return;

    ZelManagedBuf& stream = Stream(ZelBufferManagedTypeQuery);
    stream.Reserve(Pm4MemCopySize).MemCopy(Pm4MemToMemWaitForWrites, secondary.PassDoneAddress(), PassDoneAddress());
    // The copy has to be confirmed before the stretch is gathered, so that the chunk list includes
    // it.
    stream.ConfirmEntries();
    GatherStretch(stream, Workload().QueryChunks());
}

uint32_t TavCommandBuffer::HwGetPreAsyncBltSize() const
{
    // Two CCU events without a store, for colour and depth, and one cache flush with a store: 2 *
    // Pm4EventSize + Pm4EventWithStoreSize.
    return SizeOfWriteCCUCacheInvalidate(true, true) + Pm4EventWithStoreSize;
}

void TavCommandBuffer::HwConfigurePreAsyncBlt()
{
    InsertCcuCacheInvalidate(ZelBufferManagedTypeAsync, true, true);
    InsertCacheFlush(AsyncStream(), false);
}

uint32_t TavCommandBuffer::HwGetPostAsyncBltSize() const
{
    // Unlike invalidates, CCU flushes store a value, so this comes to 3 * Pm4EventWithStoreSize.
    return SizeOfWriteCCUCacheFlush(true, true) + Pm4EventWithStoreSize;
}

void TavCommandBuffer::HwConfigurePostAsyncBlt()
{
    InsertCcuCacheFlush(ZelBufferManagedTypeAsync, true, true);
    InsertCacheFlush(AsyncStream(), false);
}

void TavCommandBuffer::HwConfigurePreComputePass()
{
    if (Settings().PreemptionStyle == ZelPreemptionStyle::Fine) {
        // One reservation covers all three packets, so a packet added below needs its size added
        // here.
        ZelReservation out =
            AsyncStream().Reserve(Pm4OpSize<uint32_t> + Pm4OpSize<Pm4Op6EPayload> + Pm4DisableDrawStatesSize);
        out.Op(Pm4OpPreemptEnable, 1);
        out.Op(Pm4Op6E, Pm4Op6EPayload{});
        out.DisableDrawStates();
    }
    // Needed whatever the preemption style: a dispatch has no visibility stream to go by.
    AsyncStream().Reserve(Pm4Type7Size(1)).Op(Pm4OpVisibilityOverride, 1);
    WriteStaticState(ZelBufferManagedTypeAsync, ZelPipelineTypeCompute);
}

void TavCommandBuffer::HwConfigurePostComputePass() { InsertCacheFlush(AsyncStream(), false); }

void TavCommandBuffer::HwPreSubpassClears() { ZEL_SCOPE_HOOK(*this, Begin(ZelScopeBlits)); }

void TavCommandBuffer::HwPostSubpassClears()
{
    ZEL_SCOPE_HOOK(*this, End(ZelScopeBlits));
    AsyncStream().ConfirmEntries();
}

void TavCommandBuffer::HwPostProcessWorkload() { InsertLrzFlushInvalidate(TopLevelStream()); }

void TavCommandBuffer::InsertPassDoneWrite(bool done)
{
    TopLevelStream().Reserve(Pm4MemWriteSize(1)).Op(Pm4OpMemWrite, Pm4Address{PassDoneAddress()}, done);
}

uint32_t TavCommandBuffer::HwGetIbSizeForAsyncBlt() const
{
    // The pass-done write and the calls of the async chunks, as HwInsertAsyncBltPass emits them.
    return Pm4MemWriteSize(1) + SizeOfNumIndirectBufs(ZelBufferManagedTypeAsync);
}

void TavCommandBuffer::HwInsertAsyncBltPass(ZelIterator& chunks)
{
    // The word is set ahead of the calls, so the async commands already find it as 1.
    InsertPassDoneWrite(true);
    InsertChainedBufDesc(chunks);
}
