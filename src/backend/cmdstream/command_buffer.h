// The backend half of a command buffer: it writes the packets. The members are defined by topic, in the
// command_buffer_*.cpp files named below. Those called Insert reserve their own room; those called Write and given a
// writer use the caller's.
#pragma once

#include "backend/cmdstream/bound_state.h"
#include "backend/cmdstream/descriptor_template.h"
#include "backend/cmdstream/draw_state_groups.h"
#include "backend/cmdstream/passes/viz_streams.h"
#include "backend/cmdstream/workload.h"
#include "backend/state/device.h"
#include "backend/state/downcast.h"
#include "backend/state/workarounds.h"
#include "common/tav_fields.h"
#include "core/recording/command_buffer.h"
#include "core/recording/query.h"
#include "diagnostics/scope/scope_packets.h"

#include <zelc_metadata.h>

class TavHwProgram;
class TavProgram;
struct TavVfdRegs;
struct ZelNamedConstEntry;

struct TavLrzBufferDesc;

// What a secondary command buffer leaves open, because only the primary's workload has the memory that it refers to.
// Each kind has two data words.
enum class TavPatchKind : uint32_t {
    RenderTargets, // the TavFboCopy; whether for the render stream
    ViewGuard,     // the view; the words guarded
    ModeGuard,     // whether binned; the words guarded
};

// The commands that the GPU runs when it leaves a command buffer for another context, and when it comes back.
struct TavPreemptionRecords {
    struct Block {
        uint64_t address = 0;
        uint32_t size = 0; // words
    };

    const ZelGpuScope* scope = nullptr; // whose events the records carry; not to be used after Begin
    uint64_t saveAddress = 0;
    Block renderModePostamble;
    Block renderModePreamble; // only for the GPU scope
    Block yieldPostamble;
    std::span<uint32_t> yieldPreamble; // copied into each yield packet; its last words follow the render mode
};

class TavCommandBuffer final : public ZelCommandBuffer {
public:
    // ---- Life cycle and the hooks of the recording flow: command_buffer.cpp ----

    static TavCommandBuffer* CreateObject(const CreateData& data);
    explicit TavCommandBuffer(const CreateData& data);

    TavDevice& Device() const { return *AsTav(ZelCommandBuffer::Device()); }
    const TavSettings& Settings() const { return AsTav(ZelCommandBuffer::Settings()); }
    const TavWorkarounds& Workarounds() const { return Device().Workarounds(); }
    TavWorkload& Workload() const { return AsTav(ZelCommandBuffer::Workload()); }

    // The target of events whose stored value nobody reads.
    uint64_t ScratchAddress() const { return m_scratchAddress; }

    // The marker word of the active query of a type. It is kept here because several threads may record one query.
    uint64_t& QueryMarker(ZelQueryType type) { return m_queryMarkers[ToUnderlying(type)]; }

    // Every workload needs condition words, so their memory is kept from one recording to the next.
    ZelResult AcquireConditionMemory(uint32_t subpassCount, ZelMemObj*& memory);
    void ReleaseConditionMemory(ZelMemObj* memory);

    // Room for `slots` entries, all null, which stays the command buffer's; empty without memory. Index 0 is for
    // loads, 1 for stores.
    ZelAttachmentCmdTable AttachmentCmdTable(uint32_t index, uint32_t slots);

    // ---- Events, barriers, caches and calls of second-level streams: command_buffer_sync.cpp ----

    void HwSetEvent(const ZelEventObj& event, ZelPipelineStageType stages) override;
    void HwResetEvent(const ZelEventObj& event, ZelPipelineStageType stages) override;
    void HwWaitEvent(const ZelEventObj& event, ZelPipelineStageType srcStages, ZelPipelineStageType dstStages) override;
    void HwInsertMemoryBarrier(const ZelMemoryBarrier& barrier, ZelPipelineStageType srcStages,
                               ZelPipelineStageType dstStages) override;
    void HwProcessBarrierFlags(bool binned, ZelBarrierPhase phase) override;
    void HwInsertColorCacheFlush(ZelManagedBuf& stream) override;
    void HwInsertDepthCacheFlush(ZelManagedBuf& stream) override;
    void HwInsertWaitForIdle(ZelBufferManagedType type) override;

    // A size of 0 stands for everything. The first waits for idle beforehand.
    void HwInsertCacheInvalidate(ZelBufferManagedType type, uint64_t address, uint64_t size) override;
    void InsertCacheInvalidate(ZelBufferManagedType type, uint64_t address, uint64_t size);
    void InsertCacheFlush(ZelManagedBuf& stream, bool wait);

    static constexpr uint32_t SizeOfWriteCCUCacheFlush(bool color, bool depth)
    {
        return (color + depth) * Pm4EventWithStoreSize;
    }
    static constexpr uint32_t SizeOfWriteCCUCacheInvalidate(bool color, bool depth)
    {
        return (color + depth) * Pm4EventSize;
    }
    void WriteCCUCacheFlush(Pm4Writer& out, bool color, bool depth) const;
    static void WriteCCUCacheInvalidate(Pm4Writer& out, bool color, bool depth);
    void InsertCcuCacheFlush(ZelBufferManagedType type, bool color, bool depth);
    void InsertCcuCacheInvalidate(ZelBufferManagedType type, bool color, bool depth);
    void InsertLrzFlushInvalidate(ZelManagedBuf& stream);

    // The graphics state is called from the top-level stream, whatever the type.
    void WriteStaticState(ZelBufferManagedType type, ZelPipelineType pipelineType);
    void WriteSDSGroupMask(uint32_t mask);
    void WriteDisableAllSDSGroups(ZelBufferManagedType type);

    // One call for each entry, from where the iterator stands: in the top-level stream, or in the caller's room.
    void InsertChainedBufDesc(ZelIterator& chunks);
    void InsertChainedBufDescInBuffer(Pm4Writer& out, ZelIterator& chunks);
    // The same for the runs of a workload, which the pass writer calls once in each bin: their iterator's type is
    // known, so that the walk makes no virtual call for each chunk.
    void InsertChainedBufDesc(ZelLinkedListIterator& chunks);
    void InsertChainedBufDescInBuffer(Pm4Writer& out, ZelLinkedListIterator& chunks);
    void InsertIndirectBuffer2Chain(ZelBufferManagedType, ZelIterator& chunks) { InsertChainedBufDesc(chunks); }
    uint32_t SizeOfNumIndirectBufs(ZelBufferManagedType type) const;

    // ---- Preemption: command_buffer_preemption.cpp ----

    void ResetPreemption();
    void ConfigureBinPass(ZelRenderMode mode);
    void ConfigureStartBin(bool binned);

    // Sets what later yield points restore on resumption.
    void PatchContextYieldPreamble(ZelRenderMode mode, TavBinSize binSize, bool hasResolves);

    // ---- From workloads to the top-level stream: command_buffer_passes.cpp ----

    void HwProcessWorkload(ZelWorkload& workload) override;
    void HwProcessMultipassWorkload(ZelWorkload& workload) override;
    void HwPatchForSubmit(const ZelQueue& queue) override;
    void HwInsertRenderPass(ZelIterator& chunks) override { InsertChainedBufDesc(chunks); }
    // The pass writer's, once in each bin, without a virtual call for each chunk.
    void HwInsertRenderPass(ZelLinkedListIterator& chunks) { InsertChainedBufDesc(chunks); }
    void InsertPassDoneWrite(bool done);

    // Writes it for the queue that the command buffer last went to, and notes it for any other.
    void WriteVizStreamPacket(Pm4Writer& out, TavVizStreamPatchPoint packet);

    // ---- Render targets and clears: command_buffer_targets.cpp ----

    void HwWriteRenderTargets() override;
    void HwPatchBuffer(const ZelBufferDesc& chunk, const ZelLightweightLinkedList& patchPoints) override;

    // ---- Clears of the compression flags: command_buffer_flag_clear.cpp ----

    ZelBltStatus HwClearFlagBuffer(ZelBltLib& bltLib, const ZelBltFill& fill, const ZelBltColorFill* color,
                                   ZelBltDepthFill* depth, uint32_t* dwordsWritten, ZelBltStatus& colorStatus,
                                   ZelBltStatus& depthStatus) override;

    // ---- Bound state and its validation: command_buffer_state.cpp ----

    void HwSetPipeline(ZelPipelineType type) override;
    void HwSetIndexBuffer() override;
    void HwProcessBltlibDirtyState(ZelPipelineType type) override;
    void HwSetDynamicStencilReference(VkStencilFaceFlags faces, uint32_t value) override;
    void HwSetDynamicStencilWriteMask(VkStencilFaceFlags faces, uint32_t value) override;
    void HwSetDynamicStencilCompareMask(VkStencilFaceFlags faces, uint32_t value) override;
    void HwWriteDynamicBlendConstants(std::span<const float, 4> constants) override;
    void HwWriteDynamicDepthBias(float constantFactor, float clamp, float slopeFactor) override;
    void HwValidateState() override;

    // ---- Descriptors and constants: command_buffer_descriptors.cpp ----

    void HwSetBindDescriptorSetData(const ZelDescriptorSetBindData& data) override;
    void HwBindDescriptorSet(ZelPipelineType type, ZelPipelineLayout* layout, uint32_t index,
                             ZelDescriptorSet* set) override;

    // The part of a validation that hands descriptors and named constants to the GPU. It tests the dirty bits itself.
    void ValidateDescriptors(const TavProgram& program);

    // ---- Draws and dispatches: command_buffer_draws.cpp ----

    void HwPreDraw() override;
    void HwPostDraw() override;
    void HwDrawDirect() override;
    void HwDrawIndexedDirect() override;
    void HwDrawIndirect() override;
    void HwDrawIndexedIndirect() override;
    void HwDispatch() override;
    void HwDispatchIndirect() override;
    void WriteVfdIndexInstanceOffsets(ZelBufferManagedType type, const TavVfdRegs& regs);

private:
    ~TavCommandBuffer() override;

    // command_buffer.cpp
    ZelResult HwInit() override;
    void HwDestroy(const ZelAllocatorStack* allocator) override;
    void HwReset(const ZelAllocatorStack* allocator) override;
    void HwReleaseResources() override;
    uint32_t HwGetMaxBoundDescriptorSets() const override;
    void HwBegin() override;
    void HwBeginRenderPass() override;
    void HwEndRenderPass() override;
    void HwBeginSubpass() override;
    void HwFinalizeSubpass() override;
    void HwAccumManagedBufsForSubpass() override;
    void HwExecuteCommands(ZelCommandBuffer& secondary) override;
    void HwConfigurePreAsyncBlt() override;
    void HwConfigurePostAsyncBlt() override;
    void HwConfigurePreComputePass() override;
    void HwConfigurePostComputePass() override;
    void HwPreSubpassClears() override;
    void HwPostSubpassClears() override;
    void HwPostProcessWorkload() override;
    void HwInsertAsyncBltPass(ZelIterator& chunks) override;
    uint32_t HwGetIbSizeForAsyncBlt() const override;
    uint32_t HwGetPreAsyncBltSize() const override;
    uint32_t HwGetPostAsyncBltSize() const override;
    void StopLrzWritesIfColorTargetsChanged();
    void ForwardPassDoneWord(const ZelCommandBuffer& secondary);

    // command_buffer_sync.cpp
    void InsertEventWrite(const ZelEventObj& event, ZelResult value);
    void WriteComputeStaticState(ZelManagedBuf& stream);
    uint32_t SizeOfLrzFlush() const;
    void WriteLrzFlush(Pm4Writer& out) const;
    template <typename Chunks>
    void WriteChunkCalls(Pm4Writer& out, Chunks& chunks, uint32_t calls);
    template <typename Chunks>
    void InsertChunkCalls(Chunks& chunks);

    // command_buffer_preemption.cpp
    bool HasYieldPoints() const { return IsPrimary() && Settings().PreemptionStyle == ZelPreemptionStyle::Fine; }
    void BuildPreemptionRecords(const ZelGpuScope* scope);
    uint32_t SizeOfScopeEvent(ZelGpuScopeEvent event) const;
    void WriteScopeEvent(Pm4Writer& out, ZelGpuScopeEvent event) const;
    void InsertSetRenderMode(Pm4RenderMode mode);
    uint32_t SizeOfSetRenderModePostamble() const;
    void WriteSetRenderModePostamble(Pm4Writer& out) const;
    uint32_t SizeOfSetRenderModePreamble() const;
    void WriteSetRenderModePreamble(Pm4Writer& out) const;
    uint32_t SizeOfContextYieldPostamble() const;
    void WriteContextYieldPostamble(Pm4Writer& out) const;
    uint32_t SizeOfContextYieldPreamble() const;
    void WriteContextYieldPreamble(Pm4Writer& out) const;
    static constexpr uint32_t SizeOfPatchContextYieldPreamble()
    {
        return TavDevice::SizeOfRbCcuCntl() + Pm4Type4Size(1);
    }
    void WriteResumeMode(Pm4Writer& out, ZelRenderMode mode, TavBinSize binSize, bool hasResolves) const;

    // command_buffer_passes.cpp
    void DetermineRenderMode(uint32_t subpass);
    void AddVizStreamPatchPoint(const TavVizStreamPatchPoint& point);

    // command_buffer_targets.cpp
    void BindRenderTargets();
    void BindRenderTargetCopy(TavFboCopy copy, ZelBufferManagedType type);
    void WriteRenderTargetGroup(Pm4Writer& out, TavFboCopy copy, bool inRenderStream,
                                const TavFboStateBuffer& commands);
    void WriteGuard(Pm4Writer& out, TavPatchKind kind, uint32_t condition, uint32_t guardedWords) const;
    void AddPatchPoint(ZelManagedBuf& stream, const uint32_t* words, TavPatchKind kind, uint32_t size,
                       std::array<uint32_t, 2> data);

    // command_buffer_clears.cpp
    struct Guard {
        ZelManagedBuf& stream;
        const ZelBufferDesc* chunk;
        uint32_t* words;
    };
    ZelBltStatus HwWriteSubpassInitClear(const ZelBltFill& fill, const ZelBltColorFill* color,
                                         const ZelBltDepthFill* depth) override;
    ZelBltStatus HwWriteRTClear(const ZelBltFill& fill, const ZelBltColorFill* color,
                                const ZelBltDepthFill* depth) override;
    ZelBltStatus FillInBothForms(ZelManagedBuf& directStream, const ZelBltFill& fill, const ZelBltColorFill* color,
                                 const ZelBltDepthFill* depth);
    ZelBltStatus PerformConditionalFill(ZelManagedBuf& stream, bool binned, ZelBltFill fill,
                                        const ZelBltColorFill* color, const ZelBltDepthFill* depth);
    ZelBltStatus FillView(ZelBltLib& bltLib, const ZelBltFill& fill, const ZelBltColorFill* color,
                          const ZelBltDepthFill* depth, ZelBltEngineUsed& engines);
    static Guard OpenGuard(ZelManagedBuf& stream);
    bool CloseGuard(const Guard& guard, TavPatchKind kind, uint32_t condition);

    // command_buffer_lrz.cpp
    void ValidateRbRenderControl(const ZelFrameBuffer& frameBuffer, uint32_t subpass);
    void ReplaceLrzFastClear(TavLrzState& lrz, const TavPipeline& pipeline);
    ZelResult RepeatLrzClearAsFill(float depth);
    ZelResult ClearLrz(const ZelResource& image, uint32_t level, float depth, uint32_t viewMask, uint32_t layer,
                       bool allowFast);
    void FastClearLrz(const ZelResource& image, const TavLrzBufferDesc& buffer, float depth, uint32_t layer);
    ZelResult FillLrz(const ZelResource& image, const TavLrzBufferDesc& buffer, float depth, uint32_t viewMask,
                      uint32_t layer);

    // command_buffer_state.cpp
    void ResetBoundState();
    void SetGroup(TavSdsGroupId id, uint64_t address, uint32_t words);
    void DropGroup(TavSdsGroupId id);
    void RestoreGroup(TavSdsGroupId id);
    void WriteChangedState();
    void ValidateDirtyState(const TavPipeline& pipeline);
    bool ValidatePipeline(const TavPipeline& pipeline);
    bool BindsInRuns() const;
    void BindInPass(const TavPipeline& pipeline, TavLrzState& lrz);
    void WritePipeline(const TavPipeline& pipeline);
    void NoteStaticStencil(const TavPipeline& pipeline);
    static constexpr uint32_t RenderControlSize = Pm4Type4Size(1);
    uint32_t RenderControlOf(const TavPipeline* pipeline) const;
    void WriteRbRenderControl(const TavPipeline* pipeline, bool markDirty);
    void SetRenderControl(uint32_t renderValue, uint32_t* render, uint32_t* binning);
    void ValidateLrz(const TavPipeline& pipeline);
    void ValidateLrzStates(TavLrzState& lrz, const TavPipeline& pipeline);
    bool KeepsLrzFastClear(TavLrzState& lrz, const TavPipeline& pipeline);
    static constexpr uint32_t LrzStatesSize = 2 * Pm4Type4Size(1);
    static constexpr uint32_t LrzBinningSize = Pm4Type4Size(1);
    void WriteLrzStates(const TavLrzState& lrz);
    void SetLrzStates(const TavLrzState& lrz, uint32_t* words);
    void WritePushConstsScratchRAM();
    void WriteDrawParamScratchRAM(ZelManagedBuf& stream);
    void WriteIncrementalPushConstants(const TavPipeline& pipeline);
    void WriteIncrementalDrawParam(const TavPipeline& pipeline);
    void ReloadPipelineStream(const TavPipeline& pipeline, TavSdsGroupId id);
    void WriteDynamicState(const TavPipeline* pipeline);
    void WriteDynamicViewport();
    void WriteDynamicScissor();
    void WriteDynamicStencil(const TavPipeline& pipeline);
    void WriteVertexBuffers();

    // Registers that belong to no group: into the render stream, and for the visibility pass too.
    template <typename Regs>
    void InsertInDrawStreams(const Regs& regs)
    {
        ZelReservation render = RenderStream().Reserve(Regs::Size);
        regs.Write(render);
        if (!DuplicatesForBinning()) return;
        ZelReservation binning = BinningStream().Reserve(Regs::Size);
        regs.Write(binning);
    }

    // command_buffer_draws.cpp
    void UpdateVertexOffsets();
    void DrawDirectInGeneral();
    void InsertBinningDraw(uint32_t initiatorWord);
    void ConfigureDrawView(uint32_t view);
    template <typename Payload>
    void InsertDraw(TavDrawInitiator initiator, Payload payload);

    // command_buffer_descriptors.cpp
    TavBoundSets ActiveSets() const;
    void StoreBoundSet(ZelPipelineType type, uint32_t index, ZelDescriptorSet* set);
    void BindSetsWithOffsets(const ZelDescriptorSetBindData& data);
    size_t SetDynamicOffsets(const ZelDescriptorSetBindData& data, uint32_t set, size_t first);
    void PrepareTexturesFor(const TavProgram& program);
    TavDescriptorMask DirtyDescriptors(const TavBoundSets& bound) const;
    static TavDescriptorMask ContentOf(const TavBoundSets& bound);
    static bool KeepsItsAnswersWhileOnlySetsChange(const TavProgram& program);
    void WriteNewSetsFromTemplate(const TavProgram& program);
    void ValidateDescriptorsInFull(const TavProgram& program);
    std::span<const uint32_t> UniformBuffersToRewriteFor(const TavProgram& program) const;
    void RewriteUniformBuffers(std::span<const uint32_t> words);
    void RewriteUniformBuffersAt(uint32_t* space, uint64_t address, std::span<const uint32_t> words);
    static void CopyUniformBuffers(uint32_t* out, std::span<const uint32_t> words);
    void WriteDescriptorsFromTemplate(const TavBoundSets& bound, TavDescriptorMask mask);
    void GatherAndWriteDescriptors(const TavProgram& program, TavDescriptorMask mask, bool constantsDirty);
    void FinalizeDescriptors(const TavProgram& program, const TavBoundSets& bound, TavBaseAddressDesc& desc,
                             TavDescriptorMask mask);
    void FinalizeTexSamBindlessDescriptors(const TavBoundSets& bound, TavBaseAddressDesc& desc,
                                           TavDescriptorMask mask) const;
    void FinalizeTexSamDescriptors(const TavBoundSets& bound, TavBaseAddressDesc& desc, TavDescriptorMask mask,
                                   ZelShaderStage stage);
    void FinalizeUniformDescriptors(const TavBoundSets& bound, TavUniformBuffers& uniforms, ZelShaderStage stage) const;
    void FinalizeStorageDescriptors(const TavProgram& program, const TavBoundSets& bound, TavStorageSlots& slots);
    void WriteDescriptors(ZelManagedBuf& stream, const TavBaseAddressDesc& desc, TavDescriptorMask mask,
                          bool useGroups);
    void SetDescriptorGroups(uint64_t address, const TavDescriptorPackets::Sizes& sizes);
    ZelResult MultipassDescriptorUpdate(const TavHwProgram& program);

    // command_buffer_named_constants.cpp
    void FinalizeNamedConstantDescriptors(const TavProgram& program, TavBaseAddressDesc& desc);
    void WriteNamedConstantToUbo(std::span<std::byte> block, uint64_t blockAddress, const ZelNamedConstEntry& entry);
    void InsertNamedConstantCopy(ZelBufferManagedType type, uint64_t to, uint64_t from, uint32_t words);

    uint64_t m_scratchAddress;
    ZelLinkedList m_spareConditionMemory;

    // The attachment commands of the bins, which a pass writer chooses for each subpass: loads, then stores.
    std::array<ZelArray<const ZelOrderedBufferDescriptors*>, 2> m_attachmentCmdTables;
    TavPreemptionRecords m_preemption;
    std::array<uint64_t, ToUnderlying(ZelQueryType::Count)> m_queryMarkers = {};

    // Barriers take effect at subpass boundaries, and from then on at every one: not even a reset clears these.
    uint32_t m_pendingBarriers = 0;

    TavSdsGroupTable m_renderGroups; // for the render stream, and for the async stream of a dispatch
    TavSdsGroupTable m_binningGroups;
    TavErrata80State m_errata80;
    uint32_t m_renderControl = 0; // RB_RENDER_CNTL of the subpass, without the pipeline's share
    uint32_t m_binningRenderControl = 0;
    TavVizStreamPatchList m_vizPatches;

    TavIndexBufferState m_indexBuffer;
    TavVertexOffsets m_vertexOffsets; // as the draw streams last set them
    TavStencilValues m_stencil;
    uint32_t m_staticStates = 0; // ZelDynamicStateMask: those that the bound graphics pipeline supplies itself
    uint32_t m_staticGroups = 0; // their groups, as TavSdsGroupTable::MarkOf

    std::array<TavDynamicOffsets, ZelPipelineTypeCount> m_dynamicOffsets = {};
    std::array<uint32_t, ZelcMaxArrayLengths> m_runtimeArrayLengths = {};
    TavDescriptorTemplate m_descriptorTemplate;
    ZelShaderStageMask m_gatheredStages = 0; // of the pipeline for which textures and samplers were last gathered

    // What BindsInRuns needs that stays for the command buffer's life; the engine state and a scope do not.
    const bool m_bindsInRuns = IsPrimary() && DuplicatesForBinning() && Settings().PipelineStreamsInGpuMemory;
    // What a pipeline bind hands on to erratum 80's tracked value: the device's errata stay for its life.
    const uint64_t m_errata80PipelineBits = Workarounds().Errata80PipelineBits();
};
