#include "core/recording/passes/render_pass.h"

#include "common/int_math.h"
#include "core/objects/formats/vk_formats.h"
#include "device/device.h"
#include "device/gpu_adapter.h"
#include "platform/debug_output.h"
#include "platform/settings/settings.h"
#include "platform/vk_utils.h"

namespace {

// The width of ZelSubpassDescription::inputSources.
constexpr uint32_t MaxInputSources = 64;

// Empty unless the pass asks for multiview and the adapter offers it.
std::span<const uint32_t> FindViewMasks(const VkRenderPassCreateInfo& info, const ZelGpuAdapter& adapter)
{
    const auto* multiview =
        FindInChain<VkRenderPassMultiviewCreateInfo>(info.pNext, VK_STRUCTURE_TYPE_RENDER_PASS_MULTIVIEW_CREATE_INFO);
    if (!multiview || !adapter.ExtensionFeatures().multiview) return {};
    if (multiview->subpassCount == 0 || multiview->pViewMasks[0] == 0) return {};
    return {multiview->pViewMasks, info.subpassCount};
}

} // namespace

ZelResult ZelRenderPass::Init(const CreateData& data)
{
    const VkRenderPassCreateInfo& info = *data.info;
    if (info.subpassCount == 0) return ZelErrorOutOfHostMemory;

    ZEL_TRY(m_info.subpasses.Allocate(Allocator(), Scope(), info.subpassCount));
    ZEL_TRY(InitAttachments({info.pAttachments, info.attachmentCount}));
    InitViews(FindViewMasks(info, *Device()->Adapter()));
    for (uint32_t index = 0; index < info.subpassCount; index++) {
        ZEL_TRY(InitSubpass(index, info.pSubpasses[index]));
        ZEL_TRY(InitDependencies(index, {info.pDependencies, info.dependencyCount}));
    }
    return ZelSuccess;
}

ZelResult ZelRenderPass::InitAttachments(std::span<const VkAttachmentDescription> attachments)
{
    ZEL_TRY(m_info.attachments.Allocate(Allocator(), Scope(), attachments.size()));
    std::ranges::transform(attachments, m_info.attachments.begin(), [](const VkAttachmentDescription& attachment) {
        return ZelRenderPassAttachment{
            .format = VkFormatToZpxPixelFormat(attachment.format),
            .samples = attachment.samples,
            .loadOp = attachment.loadOp,
            .storeOp = attachment.storeOp,
            .stencilLoadOp = attachment.stencilLoadOp,
            .stencilStoreOp = attachment.stencilStoreOp,
            .initialLayout = attachment.initialLayout,
            .finalLayout = attachment.finalLayout,
        };
    });
    return ZelSuccess;
}

void ZelRenderPass::InitViews(std::span<const uint32_t> viewMasks)
{
    if (!viewMasks.empty()) m_info.multiviewMode = Device()->Settings().MultiviewMode;
    if (m_info.multiviewMode == ZelMultiviewMode::Off) return;

    m_info.commonViews = m_info.unusedViews = ~0u;
    for (uint32_t index = 0; index < viewMasks.size(); index++) {
        ZelSubpassDescription& subpass = m_info.subpasses[index];
        subpass.viewMask = viewMasks[index];
        subpass.viewCount = std::bit_width(subpass.viewMask);
        m_info.commonViews &= subpass.viewMask;
        m_info.unusedViews &= ~subpass.viewMask;
        m_info.maxViewCount = std::max(m_info.maxViewCount, subpass.viewCount);
    }
}

ZelResult ZelRenderPass::InitSubpass(uint32_t index, const VkSubpassDescription& description)
{
    ZelSubpassDescription& subpass = m_info.subpasses[index];
    subpass.flags = description.flags;
    subpass.isCompute = description.pipelineBindPoint == VK_PIPELINE_BIND_POINT_COMPUTE;
    ZEL_TRY(subpass.preserves.Assign(Allocator(), Scope(),
                                     {description.pPreserveAttachments, description.preserveAttachmentCount}));

    ZEL_TRY(CopyIndices(subpass.inputs, description.pInputAttachments, description.inputAttachmentCount));
    m_info.hasInputs |= !subpass.inputs.empty();
    for (const uint32_t input : subpass.inputs) {
        if (input != ZelUnusedAttachment) m_info.attachments[input].usedAsInput = true;
    }

    ZEL_TRY(CopyIndices(subpass.colors, description.pColorAttachments, description.colorAttachmentCount));
    for (const uint32_t color : subpass.colors)
        NoteTargetUse(color, index);

    // Without colour attachments the pointer says nothing.
    if (description.pResolveAttachments && description.colorAttachmentCount != 0) {
        ZEL_TRY(CopyIndices(subpass.resolves, description.pResolveAttachments, description.colorAttachmentCount));
        m_info.hasResolves = subpass.hasResolves = true;
    }

    if (description.pDepthStencilAttachment) subpass.depthStencil = description.pDepthStencilAttachment->attachment;
    NoteTargetUse(subpass.depthStencil, index);
    return ZelSuccess;
}

ZelResult ZelRenderPass::CopyIndices(ZelArray<uint32_t>& indices, const VkAttachmentReference* references,
                                     uint32_t count)
{
    ZEL_TRY(indices.Allocate(Allocator(), Scope(), count));
    std::ranges::transform(std::span(references, count), indices.begin(), &VkAttachmentReference::attachment);
    return ZelSuccess;
}

void ZelRenderPass::NoteTargetUse(uint32_t attachment, uint32_t subpass)
{
    if (attachment == ZelUnusedAttachment) return;
    ZelRenderPassAttachment& target = m_info.attachments[attachment];
    target.firstUseSubpass = std::min(target.firstUseSubpass, subpass);
    target.viewMask |= m_info.subpasses[subpass].viewMask;
}

ZelResult ZelRenderPass::InitDependencies(uint32_t index, std::span<const VkSubpassDependency> dependencies)
{
    ZelSubpassDescription& subpass = m_info.subpasses[index];
    const size_t count = std::ranges::count(dependencies, index, &VkSubpassDependency::dstSubpass);
    if (count == 0) return ZelSuccess;
    ZEL_TRY(subpass.dependencies.Allocate(Allocator(), Scope(), count));

    uint32_t recorded = 0;
    for (uint32_t i = 0; i < dependencies.size(); i++) {
        const VkSubpassDependency& dependency = dependencies[i];
        if (dependency.dstSubpass != index || dependency.srcSubpass == VK_SUBPASS_EXTERNAL) continue;
        if (!(dependency.dstAccessMask & VK_ACCESS_INPUT_ATTACHMENT_READ_BIT)) {
            ZEL_PERF_MSG("Dependency %u to subpass %u is missing dst INPUT_ATTACHMENT_READ_BIT", i, index);
            continue;
        }

        if (dependency.srcSubpass < MaxInputSources) subpass.inputSources |= Bit64(dependency.srcSubpass);
        subpass.dependencies[recorded++] = {
            .srcSubpass = dependency.srcSubpass,
            .srcStageMask = dependency.srcStageMask,
            .dstStageMask = dependency.dstStageMask,
            .dstAccessMask = dependency.dstAccessMask,
            .srcAccessMask = dependency.srcAccessMask,
            .dependencyFlags = dependency.dependencyFlags,
        };
    }
    if (recorded == 0) ZEL_PERF_MSG("Dependencies expected by the render pass but setup not valid for dependency");
    return ZelSuccess;
}

bool ZelRenderPass::DetermineIsTrueMultipass() const
{
    const ZelSettings& settings = Device()->Settings();
    if (settings.RenderMode == ZelRenderMode::Direct || !settings.DetectTrueMultipass) return false;
    if (m_info.SubpassCount() < 2 || !m_info.hasInputs) return false;
    return (!m_info.hasResolves || ResolvesCanWaitForTheLastSubpass()) && LastSubpassReadsFromAllOthers();
}

// In one loop over the bins all resolves happen at the end. So nothing may read what a resolve writes, nor write again
// either side of one.
bool ZelRenderPass::ResolvesCanWaitForTheLastSubpass() const
{
    enum class Role : uint32_t { None, ResolveTarget, ResolveSource };
    ZelArray<Role> roles;
    if (roles.Allocate(Allocator(), Scope(), m_info.AttachmentCount()) != ZelSuccess) return false;

    for (const ZelSubpassDescription& subpass : m_info.subpasses) {
        for (const uint32_t input : subpass.inputs) {
            if (input != ZelUnusedAttachment && roles[input] == Role::ResolveTarget) return false;
        }
        for (uint32_t slot = 0; slot < subpass.ColorCount(); slot++) {
            const uint32_t color = subpass.colors[slot];
            if (color == ZelUnusedAttachment) continue;
            if (roles[color] != Role::None) return false;

            const uint32_t target = subpass.hasResolves ? subpass.resolves[slot] : ZelUnusedAttachment;
            if (target == ZelUnusedAttachment) continue;
            if (roles[target] != Role::None) return false;
            roles[target] = Role::ResolveTarget;
            roles[color] = Role::ResolveSource;
        }
    }
    return true;
}

// Directly or through others. Dependencies only lead forward, so one walk back from the last subpass follows them all.
bool ZelRenderPass::LastSubpassReadsFromAllOthers() const
{
    const uint32_t last = m_info.SubpassCount() - 1;
    if (last > MaxInputSources) return false;

    uint64_t sources = m_info.subpasses[last].inputSources;
    for (uint32_t index = last; index-- > 0;) {
        if (!(sources & Bit64(index))) return false;
        sources |= m_info.subpasses[index].inputSources;
    }
    return true;
}
