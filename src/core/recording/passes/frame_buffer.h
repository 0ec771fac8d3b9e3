// A framebuffer: its attachments, the plan for rendering each subpass, and the commands that move the attachments
// between memory and GMEM. All of it is made at creation and only read afterwards, by any number of threads.
#pragma once

#include "core/objects/pipelines/pipeline_types.h"
#include "core/objects/resources/view.h"
#include "core/recording/buffer_desc_list.h"
#include "core/recording/passes/render_pass.h"
#include "core/recording/passes/rendering_layout.h"

class ZelBltLib;
class ZelFrameBuffer;
class ZelManagedBuf;
struct ZelSettings;
enum class ZelBltStatus : uint32_t;

// Where the attachments of a subpass are numbered together, the depth-stencil one follows the last possible colour.
constexpr uint32_t ZelDepthStencilSlot = ZelMaxColorTargets;

// The commands of one subpass and view, by slot. Each run serves any bin; it is empty where there is nothing to do.
struct ZelFrameBufferLoadStoreRecord {
    std::array<ZelOrderedBufferDescriptors, ZelDepthStencilSlot + 1> loads = {};
    std::array<ZelOrderedBufferDescriptors, ZelDepthStencilSlot + 1> stores = {};
    std::array<ZelOrderedBufferDescriptors, ZelMaxColorTargets> resolves = {};
};

struct ZelFrameBufferCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    const ZelRenderPass* renderPass = nullptr; // not kept: the application may destroy it first
    std::span<const VkImageView> attachments = {};
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t layers = 0;
    ZelFrameBuffer* result = nullptr;
};

class ZelFrameBuffer : public ZelNonDispatchableObject {
public:
    using CreateData = ZelFrameBufferCreateData;

    static ZelResult Create(CreateData& data);
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    uint32_t Layers() const { return m_layers; }
    uint32_t SubpassCount() const { return m_subpassCount; }
    uint32_t AttachmentCount() const { return static_cast<uint32_t>(m_attachments.size()); }
    const ZelView& Attachment(uint32_t index) const { return *m_attachments[index]; }

    // Null for ZelUnusedAttachment, and for an attachment that can only be an input.
    const ZelRenderTargetView* Target(uint32_t attachment) const
    {
        return attachment == ZelUnusedAttachment ? nullptr : Attachment(attachment).RenderTargetView();
    }

    // What the render pass asked for, unless GMEM is too small for it.
    bool IsTrueMultipass() const { return m_trueMultipass; }
    ZelMultiviewMode MultiviewMode() const { return m_multiviewMode; }

    // The views of a subpass as a mask, and one past the highest. Without multiview there is just view 0.
    uint32_t ViewMask(const ZelSubpassDescription& subpass) const { return IsMultiview() ? subpass.viewMask : 1; }
    uint32_t ViewCount(const ZelSubpassDescription& subpass) const { return IsMultiview() ? subpass.viewCount : 1; }
    bool IsMultiview() const { return m_multiviewMode != ZelMultiviewMode::Off; }

    // A framebuffer without attachments plans nothing: Layout then gives an empty one, whose mode is Direct.
    bool HasLayouts() const { return !m_layouts.empty(); }
    const ZelRenderingLayout& Layout(uint32_t subpass) const;

    // Only for a subpass whose layout is binned.
    const ZelFrameBufferLoadStoreRecord& LoadStoreCmds(uint32_t subpass, uint32_t view) const
    {
        return m_loadStoreRecords[RecordIndex(subpass, view)];
    }

    // The resolves that follow a subpass which was rendered directly. Empty when it has none.
    ZelOrderedBufferDescriptors AsyncResolveCmds(uint32_t subpass, uint32_t view) const
    {
        return m_asyncResolves.empty() ? ZelOrderedBufferDescriptors{} : m_asyncResolves[RecordIndex(subpass, view)];
    }

    // Records into the stream the resolves of a subpass's view from memory, over the part of the area that lies in
    // the framebuffer. An area that is empty in one direction covers that direction whole.
    ZelBltStatus MsaaResolve(const ZelSubpassDescription& subpass, ZelBltLib& blit, uint32_t view,
                             const ZelEdgeRect& area, ZelManagedBuf& stream) const;

    // Some store or resolve goes through the colour and depth caches, which must be flushed after the last bin.
    bool StoresNeedCcuFlush() const { return m_storesNeedCcuFlush; }

    // The blit library writes into this while the framebuffer is being made. Null when nothing was to be prebuilt.
    ZelManagedBuf* PrebuiltStream() const { return m_prebuiltStream; }

    // Covers a pass of binsX x binsY bins with at most `maxGroups` groups, or fails and leaves the list empty.
    virtual ZelResult HwAssignBinsToBinGroups(uint32_t binsX, uint32_t binsY, uint32_t maxGroups,
                                              ZelBinGroupList& groups) const = 0;

protected:
    explicit ZelFrameBuffer(const CreateData& data);

    virtual ZelResult HwInit(const CreateData& data) = 0;
    virtual void HwDestroy(const ZelAllocatorStack* allocator) = 0;
    virtual void HwUpdateRenderingLayout(const ZelRenderTargetView&, uint32_t /*attachment*/, ZelRenderingLayout&) const
    {
    }
    virtual void HwConfigurePreAsyncResolvePass(ZelManagedBuf& stream) const = 0;
    virtual void HwConfigurePostAsyncResolvePass(ZelManagedBuf& stream) const = 0;
    virtual void HwOverrideBinMinDimensions(const ZelRenderingLayout&, ZelMinBinDimension&) const {}
    virtual bool HwValidateBinDimensions(const ZelRenderingLayout&, uint32_t /*width*/, uint32_t /*height*/) const
    {
        return true;
    }

private:
    const ZelSettings& Settings() const;
    uint32_t RecordIndex(uint32_t subpass, uint32_t view) const { return subpass + m_subpassCount * view; }

    // ---- Layouts: frame_buffer.cpp ----
    ZelResult PlanRendering(const ZelRenderPassInfo& pass);
    ZelResult AllocRenderingLayout();
    ZelResult InitRenderingLayout(ZelRenderingLayout& layout) const;
    ZelResult UpdateRenderingLayout(const ZelRenderPassInfo& pass);
    ZelResult SetupSurfaceLayout(const ZelRenderPassInfo& pass, uint32_t index);
    uint32_t GmemLayerCount(const ZelRenderPassInfo& pass, uint32_t layoutIndex, uint32_t attachment) const;
    ZelResult InitSurfaceParams(ZelRenderingLayout& layout, uint32_t attachment, uint32_t layerCount) const;

    // ---- Bin sizes and bin groups: frame_buffer_bins.cpp ----
    void CalcBinDimension(ZelRenderingLayout& layout) const;
    void FormBinGroups(ZelRenderingLayout& layout) const;
    ZelResult FormBinPass(ZelBinningLayout& binning, uint32_t index) const;
    ZelResult GroupBins(ZelBinningPass& pass) const;

    // ---- Prebuilt commands: frame_buffer_prebuilt.cpp ----
    ZelResult InitPrebuildCmds(const ZelRenderPassInfo& pass);
    ZelResult GenerateLoadStoreCmds(const ZelRenderPassInfo& pass, ZelBltLib& blit);
    ZelResult GenerateViewCmds(const ZelRenderPassInfo& pass, ZelBltLib& blit, uint32_t subpass, uint32_t view);
    ZelResult GenerateAsyncResolveCmds(const ZelRenderPassInfo& pass, ZelBltLib& blit);
    ZelResult AddUnconfirmedCmdsToList(ZelOrderedBufferDescriptors& run, ZelBufferDescList& list, ZelBltStatus status);
    bool DetermineSkipAttachmentCmd(const ZelRenderPassInfo& pass, uint32_t attachment, uint32_t subpass,
                                    uint32_t view) const;

    ZelArray<const ZelView*> m_attachments;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_layers;
    uint32_t m_subpassCount = 0;
    bool m_trueMultipass = false;
    ZelMultiviewMode m_multiviewMode = ZelMultiviewMode::Off;
    ZelArray<ZelRenderingLayout> m_layouts; // by subpass, or one for a true multipass

    ZelManagedBuf* m_prebuiltStream = nullptr;
    ZelArray<ZelFrameBufferLoadStoreRecord> m_loadStoreRecords; // these two by RecordIndex
    ZelArray<ZelOrderedBufferDescriptors> m_asyncResolves;
    ZelBufferDescList m_loadStoreChunks;
    ZelBufferDescList m_asyncResolveChunks;
    bool m_storesNeedCcuFlush = false;
};
