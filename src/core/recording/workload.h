// The unit of recorded work: one render-pass instance, or one stretch of commands between two of them.
#pragma once

#include "core/objects/geometry.h"
#include "core/recording/buffer_desc_list.h"
#include "platform/settings/setting_enums.h"

class ZelCommandBuffer;
class ZelFrameBuffer;
class ZelRenderPass;
class ZelWorkload;
struct ZelRenderingLayout;

enum ZelSubpassStatFlags : uint32_t {
    ZelSubpassStatFlagCondFillBinned = 0x1, // a fill runs in the render stream if the subpass is binned
    ZelSubpassStatFlagCondFillDirect = 0x2, // a fill runs in the render stream if it is direct
    ZelSubpassStatFlagCondFillAsync = 0x4,  // a fill runs in the async stream if it is direct
    ZelSubpassStatFlagRenderFill = 0x8,     // these two: what the above came to in the chosen mode
    ZelSubpassStatFlagAsyncFill = 0x10,     // also an LRZ clear
    ZelSubpassStatFlagLoadClear = 0x20,
    ZelSubpassStatFlagAttachmentClear = 0x40,
    ZelSubpassStatFlagDraw = 0x80,
    ZelSubpassStatFlagDispatch = 0x100,
    ZelSubpassStatFlagQueryAsync = 0x200,
    ZelSubpassStatFlagQueryInPass = 0x400,
    ZelSubpassStatFlagAsyncBlt = 0x800,
    ZelSubpassStatFlagEvent = 0x1000,
    ZelSubpassStatFlagScope = 0x2000, // GPU-scope sampling was active when the subpass ended
};

constexpr uint32_t ZelSubpassRenderWorkMask = ZelSubpassStatFlagCondFillBinned | ZelSubpassStatFlagCondFillDirect |
                                              ZelSubpassStatFlagRenderFill | ZelSubpassStatFlagLoadClear |
                                              ZelSubpassStatFlagAttachmentClear | ZelSubpassStatFlagDraw |
                                              ZelSubpassStatFlagQueryInPass;
constexpr uint32_t ZelSubpassAsyncWorkMask = ZelSubpassStatFlagCondFillAsync | ZelSubpassStatFlagAsyncFill |
                                             ZelSubpassStatFlagDispatch | ZelSubpassStatFlagQueryAsync |
                                             ZelSubpassStatFlagAsyncBlt | ZelSubpassStatFlagEvent;
static_assert(ZelSubpassRenderWorkMask == 0x4eb && ZelSubpassAsyncWorkMask == 0x1b14);

enum class ZelRenderModeReason : uint32_t {
    Default,
    ForcedPunt,
    LowVertOrBinCount,
    HighInstancingRatio,
    HighVertTextureRatio,
    NoDraws,
    HighDrawCount,
};

// What a subpass recorded; its render mode is chosen from this.
struct ZelSubpassStats {
    uint32_t flags = 0;     // ZelSubpassStatFlags; 0: it recorded nothing
    uint32_t puntFlags = 0; // ZelPuntFlags
    uint32_t vertices = 0;  // of all instances; indirect draws add none
    uint32_t draws = 0;
    uint32_t dispatches = 0;
    uint32_t instances = 0;
    uint32_t texturedVertices = 0; // vertices times the texture weight of their program
    uint32_t indirectDraws = 0;
    ZelRenderMode renderMode = ZelRenderMode::Direct;
    ZelRenderModeReason renderModeReason = ZelRenderModeReason::Default;

    bool HasRenderWork() const { return flags & ZelSubpassRenderWorkMask; }
    bool HasAsyncWork() const { return flags & ZelSubpassAsyncWorkMask; }
};

// The render-pass instance that a command buffer is in, or that a workload stands for. All null outside one.
struct ZelActivePass {
    const ZelRenderPass* renderPass = nullptr;
    const ZelFrameBuffer* frameBuffer = nullptr; // a secondary command buffer need not know it
    ZelEdgeRect renderArea = {};

    // As the framebuffer planned them.
    bool trueMultipass = false;
    ZelMultiviewMode multiviewMode = ZelMultiviewMode::Off;

    static ZelActivePass From(const ZelRenderPass* renderPass, const ZelFrameBuffer* frameBuffer,
                              const ZelEdgeRect& renderArea);

    // Whether the render area leaves pixels of the layout outside it, which the pass must not change. An area that is
    // empty in one direction covers that direction whole.
    bool LeavesPixelsOutside(const ZelRenderingLayout& layout) const;
};

struct ZelWorkloadCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    ZelCommandBuffer* commandBuffer = nullptr;
    uint32_t subpassCount = 1;
    uint32_t attachmentCount = 0;
    ZelWorkload* result = nullptr;
};

class ZelWorkload : public ZelObject {
public:
    using CreateData = ZelWorkloadCreateData;

    static ZelResult Create(CreateData& data);
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    // A command buffer that is reset keeps its workloads for the next recording, and allocates nothing when that one
    // has workloads of the same sizes. Retire gives back what the workload holds; Reuse leaves it as Init did.
    void Retire();
    ZelResult Reuse();

    ZelDevice* Device() const { return m_device; }
    ZelCommandBuffer& CommandBuffer() const { return *m_commandBuffer; }
    uint32_t SubpassCount() const { return static_cast<uint32_t>(m_stats.size()); }
    uint32_t AttachmentCount() const { return static_cast<uint32_t>(m_clearedViews.size()); }

    const ZelActivePass& Pass() const { return m_pass; }
    ZelResult SetActivePass(const ZelActivePass& pass);

    ZelSubpassStats& Stats(uint32_t subpass) { return m_stats[subpass]; }
    const ZelSubpassStats& Stats(uint32_t subpass) const { return m_stats[subpass]; }
    std::span<const ZelSubpassStats> AllStats() const { return m_stats; }
    bool HasWork() const;

    // Bit v: view v of the attachment has been cleared in this instance.
    uint32_t& ClearedViews(uint32_t attachment) { return m_clearedViews[attachment]; }

    ZelSubpassChunks& RenderChunks() { return m_renderChunks; }
    ZelSubpassChunks& AsyncChunks() { return m_asyncChunks; }

    // Adds to a subpass what is confirmed in a stream's chain from `startOffset` words into the chunk at `start`.
    ZelResult AccumulateBufferDescriptors(ZelSubpassChunks& chunks, uint32_t subpass, const ZelLightweightNode* start,
                                          uint32_t startOffset);

    // Counts the work of a secondary command buffer as that of one of this workload's subpasses.
    void MergeSecondary(uint32_t subpass, const ZelWorkload& secondary);

    virtual void HwSetRenderMode(uint32_t /*subpass*/, ZelRenderMode, ZelRenderModeReason) {}
    virtual void HwSetViewMask(uint32_t /*subpass*/, uint32_t /*viewMask*/) {}

protected:
    explicit ZelWorkload(const CreateData& data);
    static ZelStretchCache* StretchCacheOf(const CreateData& data);

    virtual ZelResult HwInit() = 0;
    virtual void HwDestroy(const ZelAllocatorStack* allocator) = 0;
    virtual void HwRetire() {}
    virtual ZelResult HwReuse() { return ZelSuccess; }
    virtual ZelResult HwSetActivePass() { return ZelSuccess; }

private:
    ZelDevice* m_device;
    ZelCommandBuffer* m_commandBuffer;
    ZelSubpassChunks m_renderChunks;
    ZelSubpassChunks m_asyncChunks;
    ZelArray<ZelSubpassStats> m_stats;
    ZelArray<uint32_t> m_clearedViews;
    ZelActivePass m_pass;
};
