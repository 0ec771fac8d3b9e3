// A render pass: its description, which never changes once made, and the one decision that follows from it.
#pragma once

#include "common/pixel_format.h"
#include "platform/array.h"
#include "platform/object.h"
#include "platform/settings/setting_enums.h"

#include <algorithm>

class ZelRenderPass;

constexpr uint32_t ZelUnusedAttachment = VK_ATTACHMENT_UNUSED;
constexpr uint32_t ZelNoSubpass = ~0u;

struct ZelRenderPassAttachment {
    _ZPXPIXELFORMAT format = {};
    uint32_t samples = 0;
    VkAttachmentLoadOp loadOp = {};
    VkAttachmentStoreOp storeOp = {};
    VkAttachmentLoadOp stencilLoadOp = {};
    VkAttachmentStoreOp stencilStoreOp = {};
    VkImageLayout initialLayout = {};
    VkImageLayout finalLayout = {};
    bool usedAsInput = false;

    // These two count only its uses as a colour or depth-stencil attachment.
    uint32_t firstUseSubpass = ZelNoSubpass;
    uint32_t viewMask = 0;
};

struct ZelSubpassDependencyRecord {
    uint32_t srcSubpass = 0;
    VkPipelineStageFlags srcStageMask = 0;
    VkPipelineStageFlags dstStageMask = 0;
    VkAccessFlags dstAccessMask = 0;
    VkAccessFlags srcAccessMask = 0;
    VkDependencyFlags dependencyFlags = 0;
};

// The lists hold attachment indices, or ZelUnusedAttachment.
struct ZelSubpassDescription {
    bool isCompute = false;
    VkSubpassDescriptionFlags flags = 0;
    bool hasResolves = false;
    uint32_t viewMask = 0;
    uint32_t viewCount = 0; // one past the highest view
    ZelArray<uint32_t> inputs;
    ZelArray<uint32_t> colors;
    ZelArray<uint32_t> resolves; // one for each colour slot, or none
    uint32_t depthStencil = ZelUnusedAttachment;
    ZelArray<uint32_t> preserves;

    // One entry for each dependency into this subpass. Those that let it read input attachments come first, and their
    // sources are the bits of `inputSources`; the other entries are zero.
    ZelArray<ZelSubpassDependencyRecord> dependencies;
    uint64_t inputSources = 0;

    uint32_t ColorCount() const { return static_cast<uint32_t>(colors.size()); }
    bool HasDepthStencil() const { return depthStencil != ZelUnusedAttachment; }
    bool RendersTo(uint32_t attachment) const
    {
        return attachment == depthStencil || std::find(colors.begin(), colors.end(), attachment) != colors.end();
    }
    bool Resolves(uint32_t slot) const
    {
        return slot < resolves.size() && resolves[slot] != ZelUnusedAttachment && colors[slot] != ZelUnusedAttachment;
    }
};

struct ZelRenderPassInfo {
    ZelArray<ZelSubpassDescription> subpasses;
    ZelArray<ZelRenderPassAttachment> attachments;
    bool hasResolves = false;
    bool hasInputs = false;
    ZelMultiviewMode multiviewMode = ZelMultiviewMode::Off;
    uint32_t maxViewCount = 0;
    uint32_t commonViews = 0; // those of every subpass
    uint32_t unusedViews = 0; // those of none; 0 without multiview

    uint32_t SubpassCount() const { return static_cast<uint32_t>(subpasses.size()); }
    uint32_t AttachmentCount() const { return static_cast<uint32_t>(attachments.size()); }
};

struct ZelRenderPassCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    const VkRenderPassCreateInfo* info = nullptr;
    ZelRenderPass* result = nullptr;
};

class ZelRenderPass final : public ZelNonDispatchableObject {
public:
    using CreateData = ZelRenderPassCreateData;

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelRenderPass>(data); }
    explicit ZelRenderPass(const CreateData& data)
        : ZelNonDispatchableObject(ZelObjectType::RenderPass, data.allocator, data.scope, data.device)
    {
    }
    ZelResult Init(const CreateData& data);

    const ZelRenderPassInfo& Info() const { return m_info; }
    const ZelSubpassDescription& Subpass(uint32_t index) const { return m_info.subpasses[index]; }

    // Whether all subpasses can share one loop over the bins, with their input attachments read straight from GMEM.
    bool DetermineIsTrueMultipass() const;

private:
    ZelResult InitAttachments(std::span<const VkAttachmentDescription> attachments);
    void InitViews(std::span<const uint32_t> viewMasks);
    ZelResult InitSubpass(uint32_t index, const VkSubpassDescription& description);
    ZelResult InitDependencies(uint32_t index, std::span<const VkSubpassDependency> dependencies);
    ZelResult CopyIndices(ZelArray<uint32_t>& indices, const VkAttachmentReference* references, uint32_t count);
    void NoteTargetUse(uint32_t attachment, uint32_t subpass);

    bool ResolvesCanWaitForTheLastSubpass() const;
    bool LastSubpassReadsFromAllOthers() const;

    ZelRenderPassInfo m_info;
};
