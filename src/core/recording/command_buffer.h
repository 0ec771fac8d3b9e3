// The hardware-independent command buffer: its streams, what is bound, and the workloads that group recorded work.
// The members are defined by topic, in the command_buffer_*.cpp files named below.
#pragma once

#include "core/objects/pipelines/pipeline_types.h"
#include "core/recording/memory_barrier.h"
#include "core/recording/passes/render_pass.h"
#include "core/recording/workload.h"
#include "device/memory/managed_buf.h"

class ZelBltLib;
class ZelChainedIb1Descriptors;
class ZelCommandPool;
class ZelDescriptorSet;
class ZelEventObj;
class ZelGpuScopeCmdBufferData;
class ZelPipeline;
class ZelPipelineLayout;
struct BltRect;
struct ZelAttachmentsClearInfo;
struct ZelBltColorFill;
struct ZelBltDepthFill;
struct ZelBltEngineUsed;
struct ZelBltFill;
struct ZelCommandCopy;
struct ZelDescriptorPoolChunkBufferSubAlloc;
struct ZelDescriptorWriteData;
struct ZelImageResolveInfo;
struct ZelSettings;
enum class ZelBltStatus : uint32_t;

// The kind of work that is being recorded.
enum ZelEngineState : uint32_t {
    ZelEngineStateNone,
    ZelEngineStateGraphics,
    ZelEngineStateCompute,
    ZelEngineStateCopy
};

// What must be validated again before the next draw or dispatch.
enum ZelCmdDirtyFlags : uint32_t {
    ZelDirtyBindGroup = 0x1,
    ZelDirtyUboDynamicOffset = 0x2,
    ZelDirtySsboDynamicOffset = 0x4,
    ZelDirtyVertexBuffers = 0x8,
    ZelDirtyPipeline = 0x10,
    ZelDirtyPushConstants = 0x20,
    ZelDirtyDrawParams = 0x40,
    ZelDirtyLrz = 0x80,
    ZelDirtyScissor = 0x100,
    ZelDirtyViewport = 0x200,
    ZelDirtyVertexInstanceBase = 0x400,
};

enum class ZelBarrierPhase : uint32_t { AfterSubpass, BeforeSubpass };

using ZelSubpassContents = VkSubpassContents;

// The caller's room for pointers to a framebuffer's prebuilt commands: slots for each view, all null to begin with.
using ZelAttachmentCmdTable = std::span<const ZelOrderedBufferDescriptors*>;

// An array of which the application sets ranges. The count is one past the highest entry set since the last reset.
template <typename T>
struct ZelBoundArray {
    ZelArray<T> entries;
    uint32_t count = 0;

    std::span<const T> InUse() const { return {entries.data(), count}; }

    // The entries to fill, without any that lie beyond the array.
    std::span<T> Claim(uint32_t first, uint32_t length)
    {
        const size_t begin = std::min<size_t>(first, entries.size());
        const size_t end = std::min(begin + length, entries.size());
        count = std::max(count, static_cast<uint32_t>(end));
        return {entries.data() + begin, entries.data() + end};
    }
};

struct ZelIndexBinding {
    const ZelResource* buffer = nullptr;
    uint64_t offset = 0;
    uint32_t indexSize = 0; // bytes
};

struct ZelVertexBinding {
    uint64_t address = 0;
    uint32_t size = 0; // bytes
};

struct ZelDrawParams {
    uint32_t count = 0; // vertices or indices; 0 for an indirect draw
    ZelPrimitiveType topology = {};
    int32_t firstVertex = 0; // the vertex offset of an indexed draw
    uint32_t firstIndex = 0;
    uint32_t firstInstance = 0;
    uint32_t instanceCount = 0;
    uint32_t drawIndex = 0;       // within an indirect sequence
    uint64_t indirectAddress = 0; // 0 for a direct draw
    bool indexed = false;
    uint32_t viewMask = 0; // only when all views are rendered together
    uint32_t drawCount = 0;
    uint32_t stride = 0;

    // Both kinds of indirect record end in the first vertex and the first instance.
    uint64_t IndirectBasesAddress() const
    {
        return indirectAddress + (indexed ? offsetof(VkDrawIndexedIndirectCommand, vertexOffset)
                                          : offsetof(VkDrawIndirectCommand, firstVertex));
    }
};

using ZelGroupCounts = std::array<uint32_t, 3>; // x, y, z

struct ZelDispatchParams {
    bool indirect = false;
    ZelGroupCounts base = {};
    ZelGroupCounts groups = {};
    uint64_t indirectAddress = 0;
};

// The arrays are the application's, valid for the call only.
struct ZelDescriptorSetBindData {
    ZelPipelineLayout* layout = nullptr;
    ZelPipelineType type = ZelPipelineTypeGraphics;
    uint32_t firstSet = 0;
    std::span<const VkDescriptorSet> sets = {};
    std::span<const uint32_t> dynamicOffsets = {};
};

struct ZelCommandBufferBeginInfo {
    VkCommandBufferUsageFlags usage = 0;

    // Only for a secondary command buffer that continues a render pass. The framebuffer may be null even then.
    const ZelFrameBuffer* frameBuffer = nullptr;
    const ZelRenderPass* renderPass = nullptr;
    uint32_t subpass = 0;
};

struct ZelRenderPassBeginInfo {
    const ZelRenderPass* renderPass = nullptr;
    const ZelFrameBuffer* frameBuffer = nullptr;
    ZelSubpassContents contents = {};
    ZelEdgeRect renderArea = {};
    std::span<const VkClearValue> clearValues = {}; // none: those of the previous pass stay
};

struct ZelCommandBufferCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    VkCommandBufferLevel level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ZelCommandPool* pool = nullptr;
    ZelCommandBuffer* result = nullptr;
};

// Recording reports nothing until End. A stream that runs out of memory discards what is written to it and remembers
// that; any other failure goes to Check. The entry points record nothing more after one, so between Begin and End
// every operation can rely on a current workload.
class ZelCommandBuffer : public ZelDispatchableObject {
public:
    using CreateData = ZelCommandBufferCreateData;

    // ---- Life cycle and state: command_buffer.cpp ----

    static ZelResult Create(CreateData& data);
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;
    void Reset();

    // Frees the memory that a reset keeps for the next recording.
    void ReleaseResources();

    // Workloads keep their chunk records here when they go, for those of the next recording.
    ZelStretchCache& StretchCache() { return m_stretchCache; }

    ZelDevice* Device() const { return m_device; }
    const ZelSettings& Settings() const { return m_settings; }
    bool IsPrimary() const { return m_primary; }
    bool IsRecording() const { return m_recording; }
    VkCommandBufferUsageFlags Usage() const { return m_usage; }
    const ZelChainedIb1Descriptors* SubmitList() const { return m_submitList; }
    ZelGpuScopeCmdBufferData& ScopeData() const { return *m_scopeData; }

    // The settings can leave out any kind of stream, and a secondary command buffer has no top-level one.
    bool HasStream(ZelBufferManagedType type) const { return m_streams[type] != nullptr; }
    ZelManagedBuf& Stream(ZelBufferManagedType type) const { return *m_streams[type]; }
    ZelManagedBuf& BinningStream() const { return Stream(ZelBufferManagedTypeBinning); }
    ZelManagedBuf& RenderStream() const { return Stream(ZelBufferManagedTypeRender); }
    ZelManagedBuf& AsyncStream() const { return Stream(ZelBufferManagedTypeAsync); }
    ZelManagedBuf& StateStream() const { return Stream(ZelBufferManagedTypeStateData); }
    ZelManagedBuf& TopLevelStream() const { return Stream(ZelBufferManagedTypeIb1); }

    // Whether draws and their state also go into the binning stream, for the visibility pass.
    bool DuplicatesForBinning() const { return m_duplicatesForBinning; }

    // A word that the GPU reads as 1 in the last bin of a subpass and in async work, and as 0 in the other bins.
    uint64_t PassDoneAddress() const { return m_passDoneAddress; }

    // A word of the state stream, for the GPU to work with. Returns its address.
    uint64_t ReserveStateWord(uint32_t value);

    // Keeps the first failure for End. True when the result is success.
    bool Check(ZelResult result)
    {
        if (m_failure == ZelSuccess) m_failure = result;
        return result == ZelSuccess;
    }
    bool HasFailed() const { return m_failure != ZelSuccess; }

    // ---- Workloads: command_buffer_workloads.cpp ----

    // Starts a workload when none is current. Null, and a failure of the recording, when that is not possible.
    ZelWorkload* GetCurrentWorkload();
    ZelWorkload& Workload() const { return *m_workload; }

    // The current subpass as the workload counts it: that of a secondary command buffer has just one.
    uint32_t WorkloadSubpass() const { return m_primary ? m_subpass : 0; }
    // Kept beside the workload and the subpass that choose it, since every draw counts into it.
    ZelSubpassStats& Stats() const { return *m_subpassStats; }

    // Hand what the streams gained since the last time to the workload's current subpass.
    void AccumManagedBufsForSubpass();
    void AccumAsyncManagedBufferForSubpass();

    // What is recorded from now on goes into a new workload. Not so in a secondary, which is executed as one.
    void StartNewWorkload();

    void ExecuteCommands(ZelCommandBuffer& secondary);

    // Calls a subpass's async work from the top-level stream, once.
    void ProcessAsync(ZelWorkload& workload, uint32_t subpass);

    // ---- The flow of a recording: command_buffer_flow.cpp ----

    void Begin(const ZelCommandBufferBeginInfo& info);
    ZelResult End();

    void BeginRenderPass(const ZelRenderPassBeginInfo& info);
    void NextSubpass(ZelSubpassContents contents);
    void EndRenderPass();

    // A secondary command buffer that continues a pass has one, but is never "in" it.
    const ZelActivePass& Pass() const { return m_pass; }
    bool IsInRenderPass() const { return m_inRenderPass; }
    uint32_t SubpassIndex() const { return m_subpass; }
    const ZelSubpassDescription& Subpass() const { return m_pass.renderPass->Subpass(m_subpass); }

    // The views of the current subpass; without multiview, view 0.
    uint32_t SubpassViews() const { return m_pass.multiviewMode == ZelMultiviewMode::Off ? 1 : Subpass().viewMask; }

    ZelEngineState EngineState() const { return m_engineState; }
    void TransitionToGraphics();
    void TransitionToCompute();
    void TransitionToCopy();
    void TransitionToEnd();

    // In the order of vkCmdBindPipeline's parameters, as DrawArrays.
    void SetPipeline(const ZelPipeline* pipeline, ZelPipelineType type) { SetPipelineInEntryOrder(type, pipeline); }
    void ResetPipeline(ZelPipelineType type);

    // ---- Bound state, draws and dispatches: command_buffer_draws.cpp ----

    // What lies beyond the limits that applications are told is left out.
    void SetIndexBuffer(const ZelIndexBinding& binding);
    void SetVertexBuffers(uint32_t first, uint32_t count, const VkBuffer* buffers, const VkDeviceSize* offsets);
    void SetViewports(uint32_t first, uint32_t count, const VkViewport* viewports);
    void SetScissors(uint32_t first, uint32_t count, const VkRect2D* scissors);
    void PushConstants(ZelShaderStageMask stages, uint32_t offset, uint32_t size, const void* values);

    // Hands the parameters on in the order of vkCmdDraw's, in whose registers they arrive: then none is moved.
    void DrawArrays(uint32_t firstVertex, uint32_t vertexCount, uint32_t firstInstance, uint32_t instanceCount)
    {
        DrawArraysInEntryOrder(vertexCount, instanceCount, firstVertex, firstInstance);
    }
    void DrawIndexed(uint32_t firstIndex, uint32_t indexCount, int32_t vertexOffset, uint32_t firstInstance,
                     uint32_t instanceCount);
    void DrawIndirect(const ZelResource& buffer, uint64_t offset, uint32_t drawCount, uint32_t stride);
    void DrawIndexedIndirect(const ZelResource& buffer, uint64_t offset, uint32_t drawCount, uint32_t stride);
    void DispatchBase(const ZelGroupCounts& base, const ZelGroupCounts& groups);
    void DispatchIndirect(const ZelResource& buffer, uint64_t offset);

    // Of the draw or dispatch that is being recorded. A secondary command buffer draws without an engine state.
    bool IsComputing() const { return m_engineState == ZelEngineStateCompute; }
    ZelPipelineType ActiveBindPoint() const { return IsComputing() ? ZelPipelineTypeCompute : ZelPipelineTypeGraphics; }
    ZelBufferManagedType ActiveStreamType() const
    {
        return IsComputing() ? ZelBufferManagedTypeAsync : ZelBufferManagedTypeRender;
    }
    ZelManagedBuf& ActiveStream() const { return Stream(ActiveStreamType()); }

    // ---- Descriptor sets and push descriptors: command_buffer_descriptors.cpp ----

    void SetBindDescriptorSetData(const ZelDescriptorSetBindData& data);
    // The usual bind, of one set without dynamic offsets: the same steps, with no record to build and read back.
    void BindDescriptorSet(ZelPipelineType type, ZelPipelineLayout* layout, uint32_t index, ZelDescriptorSet* set)
    {
        m_boundLayouts[type] = layout;
        HwBindDescriptorSet(type, layout, index, set);
    }

    // The three steps of a push. The first readies the command buffer's own set; when it fails, the push ends there.
    ZelResult CreatePushDescriptors(const ZelPipelineLayout* layout);
    void UpdatePushDescriptors(const ZelDescriptorWriteData& write);
    void BindPushDescriptors(ZelPipelineType type, ZelPipelineLayout* layout, uint32_t set);

    // Zeroed memory for that set, in the state stream.
    ZelResult AllocPushDescriptorBuffer(uint32_t entrySize, uint32_t count, ZelDescriptorPoolChunkBufferSubAlloc& run);

    // ---- Clears inside a render pass: command_buffer_clears.cpp ----

    void WriteSubpassClears();
    void WriteAttachmentClears(const ZelAttachmentsClearInfo& info);

    // ---- The loads and stores that a subpass needs: command_buffer_load_store.cpp ----

    // For a subpass whose layout is binned; a true multipass is asked once, for subpass 0. Both return how many lists
    // each view has. The k-th of view v goes to entry k + v * slots of the table; one that a view lacks is not written.
    uint32_t DetermineLoadCmds(const ZelWorkload& workload, uint32_t subpass, ZelAttachmentCmdTable table) const;
    uint32_t DetermineStoreCmds(const ZelWorkload& workload, uint32_t subpass, ZelAttachmentCmdTable table) const;
    static uint32_t LoadSlotsPerView(const ZelWorkload& workload, uint32_t subpass);
    static uint32_t StoreSlotsPerView(const ZelWorkload& workload, uint32_t subpass);

    // A subpass whose render area leaves pixels outside it is resolved after its bins, from memory, over the area
    // alone: the framebuffer's prebuilt resolves cover the whole framebuffer or the whole bin, and the resolve engine's
    // window takes whole blocks of 16 x 4 pixels. Its bins then store what it resolves, and resolve nothing. A true
    // multipass is asked for subpass 0, and answers for all its subpasses.
    static bool ResolvesRenderAreaOnly(const ZelWorkload& workload, uint32_t subpass);
    // Records those resolves of one view of the subpass into the stream. A failure goes to Check.
    void InsertRenderAreaResolves(const ZelWorkload& workload, uint32_t subpass, uint32_t view, ZelManagedBuf& stream);

    bool DetermineLoadAttachment(const ZelWorkload& workload, uint32_t attachment, uint32_t subpass,
                                 bool forceLoad) const;
    bool DetermineStoreAttachment(const ZelWorkload& workload, uint32_t attachment, uint32_t subpass) const;

    // ---- Copies, clears and resolves outside a render pass: command_buffer_transfers.cpp ----

    void InsertCopy(const ZelCommandCopy& copy);
    void WriteImageResolve(const ZelImageResolveInfo& info);

    // Each clears one layer or depth slice of one level, whole.
    void WriteColorImageClear(const ZelResource& image, const VkClearColorValue& color, uint32_t mipLevel,
                              uint32_t layer);
    void WriteDepthImageClear(const ZelResource& image, const VkClearDepthStencilValue& value, uint32_t mipLevel,
                              uint32_t layer);
    void WriteStencilImageClear(const ZelResource& image, const VkClearDepthStencilValue& value, uint32_t mipLevel,
                                uint32_t layer);

    // The offset and the size count in whole words.
    void WriteBufferClear(const ZelResource& buffer, uint64_t offset, uint64_t size, uint32_t value);

    // Of either the colour or the depth-stencil part.
    void PerformImageClear(const BltRect& rect, const ZelBltColorFill* color, const ZelBltDepthFill* depth);

    // A buffer that lives until the next reset. It holds `data`, or without any the word `value` throughout, unless
    // it is to stay uninitialised. Null, and a failure of the recording, without memory.
    ZelResource* GetInternalResource(uint64_t size, const void* data, uint32_t value, bool skipInitialization);

    // The registers that the blit library expects to find set.
    void WriteBltStaticState(ZelManagedBuf& stream);

    // ---- The backend's operations that others than the command buffer call ----

    virtual void HwPatchForSubmit(const ZelQueue& queue) = 0;
    virtual void HwPatchBuffer(const ZelBufferDesc& chunk, const ZelLightweightLinkedList& patchPoints) = 0;

    virtual void HwSetEvent(const ZelEventObj& event, ZelPipelineStageType stages) = 0;
    virtual void HwResetEvent(const ZelEventObj& event, ZelPipelineStageType stages) = 0;
    virtual void HwWaitEvent(const ZelEventObj& event, ZelPipelineStageType srcStages,
                             ZelPipelineStageType dstStages) = 0;
    virtual void HwInsertMemoryBarrier(const ZelMemoryBarrier& barrier, ZelPipelineStageType srcStages,
                                       ZelPipelineStageType dstStages) = 0;
    virtual void HwInsertColorCacheFlush(ZelManagedBuf& stream) = 0;
    virtual void HwInsertDepthCacheFlush(ZelManagedBuf& stream) = 0;
    virtual void HwInsertCacheInvalidate(ZelBufferManagedType type, uint64_t address, uint64_t size) = 0;

    // For a fill that the device says its compression flags can express. It sets the statuses of the given parts only,
    // and takes out of the depth fill's aspect what it has cleared of a part that is still not done.
    virtual ZelBltStatus HwClearFlagBuffer(ZelBltLib& bltLib, const ZelBltFill& fill, const ZelBltColorFill* color,
                                           ZelBltDepthFill* depth, uint32_t* dwordsWritten, ZelBltStatus& colorStatus,
                                           ZelBltStatus& depthStatus) = 0;

    virtual void HwSetDynamicStencilReference(VkStencilFaceFlags faces, uint32_t value) = 0;
    virtual void HwSetDynamicStencilWriteMask(VkStencilFaceFlags faces, uint32_t value) = 0;
    virtual void HwSetDynamicStencilCompareMask(VkStencilFaceFlags faces, uint32_t value) = 0;
    virtual void HwWriteDynamicBlendConstants(std::span<const float, 4> constants) = 0;
    virtual void HwWriteDynamicDepthBias(float constantFactor, float clamp, float slopeFactor) = 0;
    virtual void HwWriteDynamicDepthBounds(float /*min*/, float /*max*/) {}

protected:
    explicit ZelCommandBuffer(const CreateData& data);

    // Life cycle.
    virtual ZelResult HwInit() = 0;
    virtual void HwDestroy(const ZelAllocatorStack* allocator) = 0;
    virtual void HwReset(const ZelAllocatorStack* allocator) = 0;
    // After the spare workloads have gone: frees what the backend keeps for the next recording.
    virtual void HwReleaseResources() {}
    virtual uint32_t HwGetMaxBoundDescriptorSets() const = 0;

    // The flow of a recording.
    virtual void HwBegin() {}
    virtual void HwBeginRenderPass() = 0;
    virtual void HwEndRenderPass() = 0;
    virtual void HwBeginSubpass() {}
    virtual void HwFinalizeSubpass() = 0;
    virtual void HwAccumManagedBufsForSubpass() = 0;
    virtual void HwExecuteCommands(ZelCommandBuffer& secondary) = 0;
    virtual void HwConfigurePreAsyncBlt() = 0;
    virtual void HwConfigurePostAsyncBlt() = 0;
    virtual void HwConfigurePreComputePass() = 0;
    virtual void HwConfigurePostComputePass() = 0;
    virtual void HwProcessBltlibDirtyState(ZelPipelineType type) = 0;

    // Building the top-level stream. Sizes are in words.
    virtual void HwProcessWorkload(ZelWorkload& workload) = 0;
    virtual void HwProcessMultipassWorkload(ZelWorkload& workload) = 0;
    virtual void HwPostProcessWorkload() {}
    virtual void HwInsertAsyncBltPass(ZelIterator& chunks) = 0;
    virtual void HwInsertRenderPass(ZelIterator& chunks) = 0;
    virtual void HwProcessBarrierFlags(bool binned, ZelBarrierPhase phase) = 0;
    virtual void HwInsertWaitForIdle(ZelBufferManagedType type) = 0;
    virtual uint32_t HwGetIbSizeForAsyncBlt() const = 0;
    virtual uint32_t HwGetPreAsyncBltSize() const = 0;
    virtual uint32_t HwGetPostAsyncBltSize() const = 0;
    virtual uint32_t HwCalculateSizeOfAsyncBltEntries(uint32_t /*entries*/) const { return 0; }
    virtual uint32_t HwCalculateSizeOfIb1Entries(ZelRenderMode, ZelPipelineType, uint32_t /*entries*/) const
    {
        return 0;
    }

    // Render targets and clears.
    virtual void HwWriteRenderTargets() = 0;
    virtual ZelBltStatus HwWriteSubpassInitClear(const ZelBltFill& fill, const ZelBltColorFill* color,
                                                 const ZelBltDepthFill* depth) = 0;
    virtual ZelBltStatus HwWriteRTClear(const ZelBltFill& fill, const ZelBltColorFill* color,
                                        const ZelBltDepthFill* depth) = 0;
    virtual void HwPreSubpassClears() {}
    virtual void HwPostSubpassClears() {}

    // Bound state. The core has stored the new values before it calls these.
    virtual void HwSetPipeline(ZelPipelineType) { m_dirty |= ZelDirtyPipeline; }
    virtual void HwSetIndexBuffer() {}
    virtual void HwSetVertexBuffers(uint32_t /*first*/, uint32_t /*count*/) { m_dirty |= ZelDirtyVertexBuffers; }
    virtual void HwWriteDynamicViewport() { m_dirty |= ZelDirtyViewport; }
    virtual void HwWriteDynamicScissor() { m_dirty |= ZelDirtyScissor; }
    virtual void HwPushConstants(ZelShaderStageMask, uint32_t /*firstWord*/, uint32_t /*words*/, const void* /*data*/)
    {
        m_dirty |= ZelDirtyPushConstants;
    }
    virtual void HwSetLrz() { m_dirty |= ZelDirtyLrz; }
    virtual void HwSetBindDescriptorSetData(const ZelDescriptorSetBindData& data) = 0;
    // HwSetBindDescriptorSetData for one set without dynamic offsets.
    virtual void HwBindDescriptorSet(ZelPipelineType type, ZelPipelineLayout* layout, uint32_t index,
                                     ZelDescriptorSet* set) = 0;
    virtual void HwSetBindGroup() { m_dirty |= ZelDirtyBindGroup; }
    virtual void HwSetUboDynamicOffset() { m_dirty |= ZelDirtyUboDynamicOffset; }
    virtual void HwSetSsboDynamicOffset() { m_dirty |= ZelDirtySsboDynamicOffset; }

    // Draws and dispatches, whose parameters are in m_draw and m_dispatch.
    virtual void HwValidateState() = 0;
    virtual void HwPreDraw() = 0;
    virtual void HwPostDraw() = 0;
    virtual void HwDrawDirect() = 0;
    virtual void HwDrawIndexedDirect() = 0;
    virtual void HwDrawIndirect() = 0;
    virtual void HwDrawIndexedIndirect() = 0;
    virtual void HwDispatch() = 0;
    virtual void HwDispatchIndirect() = 0;
    virtual bool HwMultiDrawSupport() const { return false; }

    // Of either the colour or the depth-stencil part: a flag clear where that will do, else a fill.
    ZelBltStatus ClearFlagsOrFill(ZelBltLib& bltLib, const ZelBltFill& fill, const ZelBltColorFill* color,
                                  const ZelBltDepthFill* depth, ZelBltEngineUsed* engines);

    // Gathers the pending async work and leaves the command buffer without a current workload.
    void CloseWorkload();

    // Add a stream's confirmed words to the current subpass: those since the last time, or all of them.
    void GatherStretch(ZelManagedBuf& stream, ZelSubpassChunks& chunks);
    void GatherWholeStream(const ZelManagedBuf& stream, ZelSubpassChunks& chunks);

    void ConfirmStream(ZelBufferManagedType type)
    {
        if (HasStream(type)) Stream(type).ConfirmEntries();
    }

    uint32_t m_dirty = 0; // ZelCmdDirtyFlags
    ZelDrawParams m_draw;
    ZelDispatchParams m_dispatch;
    std::array<const ZelPipeline*, ZelPipelineTypeCount> m_pipelines = {};
    ZelIndexBinding m_indexBinding;
    ZelBoundArray<ZelVertexBinding> m_vertexBuffers;
    ZelBoundArray<ZelEdgeRect> m_scissors;
    ZelBoundArray<VkViewport> m_viewports;
    ZelBoundArray<uint32_t> m_pushConstants;

    std::array<ZelArray<ZelDescriptorSet*>, ZelPipelineTypeCount> m_boundSets;
    std::array<const ZelPipelineLayout*, ZelPipelineTypeCount> m_boundLayouts = {}; // of the latest bind or push
    ZelDescriptorSet* m_pushDescriptorSet = nullptr;
    bool m_pushDescriptorsUsed = false; // a draw or dispatch refers to the set's present memory

    ZelSubpassContents m_subpassContents = {};
    ZelArray<VkClearValue> m_clearValues; // by attachment; the first m_clearValueCount are the pass's
    size_t m_clearValueCount = 0;

    ZelLinkedList m_internalResources; // staging buffers, kept until the next reset
    ZelChainedIb1Descriptors* m_submitList = nullptr;

    // A flush that must be waited for stores the next timestamp in this word.
    uint64_t m_flushTimestampAddress = 0;
    uint32_t m_flushTimestamp = 0;

private:
    void SetPipelineInEntryOrder(ZelPipelineType type, const ZelPipeline* pipeline);
    void SetPipelineLogged(const ZelPipeline* pipeline, ZelPipelineType type);
    void StorePipeline(const ZelPipeline* pipeline, ZelPipelineType type)
    {
        if (m_pipelines[type] == pipeline) return;
        m_pipelines[type] = pipeline;
        HwSetPipeline(type);
    }
    ZelResult AllocateBindingArrays();
    ZelResult CreateStreams(ZelCommandPool* pool);
    void ResetBindings();
    void DestroyWorkloads(const ZelAllocatorStack* allocator);
    void RetireWorkloads();
    ZelWorkload* ReuseWorkload(const ZelWorkloadCreateData& data);
    // Every change of the current workload or subpass ends here, so that Stats() follows it.
    void FollowSubpassStats() { m_subpassStats = m_workload ? &m_workload->Stats(WorkloadSubpass()) : nullptr; }
    void SetSubpass(uint32_t subpass)
    {
        m_subpass = subpass;
        FollowSubpassStats();
    }
    void DestroyPushDescriptors(const ZelAllocatorStack* allocator);
    void DestroyInternalResources(const ZelAllocatorStack* allocator);

    void ClearAspectForTransfer(const ZelResource& image, ZelBltDepthFill fill);
    ZelResult CreateInternalResource(uint64_t size, ZelResource*& buffer);
    void FinishTransfer(ZelBltStatus status);
    ZelResult PreparePushDescriptorSet(const ZelPipelineLayout& layout);

    void SetVertexBuffersInGeneral(uint32_t first, uint32_t count, const VkBuffer* buffers,
                                   const VkDeviceSize* offsets);
    void ValidateState();
    uint32_t GetDrawDescViewMask() const;
    void PreDraw(const ZelDrawParams& draw, bool sampled);
    void PostDraw(bool fromRecord, bool sampled);
    void RecordDrawArrays(uint32_t firstVertex, uint32_t vertexCount, uint32_t firstInstance, uint32_t instanceCount,
                          bool sampled);
    void DrawArraysInEntryOrder(uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex,
                                uint32_t firstInstance);
    void DrawArraysSampled(uint32_t firstVertex, uint32_t vertexCount, uint32_t firstInstance, uint32_t instanceCount);
    void DrawFromRecords(const ZelResource& buffer, uint64_t offset, uint32_t drawCount, uint32_t stride, bool indexed);
    void SetupDispatch(const ZelGroupCounts& base, const ZelGroupCounts& groups);
    void SetupDispatchIndirect(uint64_t address);
    void PreDispatch();
    void PostDispatch();

    // One layer of an attachment. True when a clear has been recorded.
    struct AttachmentClear;
    bool ClearAttachment(const AttachmentClear& clear);

    void BeginSubpass();
    void EndSubpass();
    void ConfirmDrawStreams();
    void EndPrimary();
    void EndSecondary();
    void ProcessWorkload();
    bool CheckStreams();

    ZelDevice* m_device;
    const ZelSettings& m_settings;
    bool m_primary;
    bool m_duplicatesForBinning;
    std::array<ZelManagedBuf*, ZelBufferManagedTypeCount> m_streams = {};
    ZelGpuScopeCmdBufferData* m_scopeData = nullptr;

    bool m_recording = false;
    ZelResult m_failure = ZelSuccess;
    VkCommandBufferUsageFlags m_usage = 0;
    ZelEngineState m_engineState = ZelEngineStateNone;
    uint64_t m_passDoneAddress = 0;

    ZelActivePass m_pass;
    uint32_t m_subpass = 0;
    bool m_inRenderPass = false;

    ZelStretchCache m_stretchCache;
    ZelLinkedList m_workloads;      // in recording order
    ZelLinkedList m_spareWorkloads; // retired at the last reset, for the recording after it
    ZelWorkload* m_workload = nullptr;
    ZelSubpassStats* m_subpassStats = nullptr; // that of m_workload's subpass WorkloadSubpass()
};
