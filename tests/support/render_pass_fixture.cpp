/*
 * Builds render passes, framebuffers and their attachments from short options. MakeTarget ties the
 * steps together: the render pass comes first, because its view count decides how many layers the
 * images need, then an image and a view per attachment, and last the framebuffer over those views.
 * RenderTarget carries the results and derives the Vulkan structures from them on demand. Every
 * attachment stays in the GENERAL layout throughout, so no layout has to be chosen per use.
 */
#include "support/render_pass_fixture.h"

#include <list>

namespace {

VkAttachmentDescription Describe(const AttachmentOptions& options)
{
    // Stencil follows the load and store operations of the attachment unless it is given its own.
    return {.flags = 0,
            .format = options.format,
            .samples = static_cast<VkSampleCountFlagBits>(options.samples),
            .loadOp = options.load,
            .storeOp = options.store,
            .stencilLoadOp = options.stencilLoad.value_or(options.load),
            .stencilStoreOp = options.stencilStore.value_or(options.store),
            .initialLayout = VK_IMAGE_LAYOUT_GENERAL,
            .finalLayout = VK_IMAGE_LAYOUT_GENERAL};
}

// Lets the fragment shader of a subpass read as input what the subpass before it wrote to its
// color and depth attachments. The index must be at least 1, since 0 would wrap around in
// srcSubpass.
VkSubpassDependency InputDependency(uint32_t subpass)
{
    return {.srcSubpass = subpass - 1,
            .dstSubpass = subpass,
            .srcStageMask = VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
            .dstStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
            .srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_INPUT_ATTACHMENT_READ_BIT,
            .dependencyFlags = VK_DEPENDENCY_BY_REGION_BIT};
}

} // namespace

VkRenderPassBeginInfo RenderTarget::BeginInfo() const
{
    auto info = VkStruct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    info.renderPass = renderPass;
    info.framebuffer = framebuffer;
    info.renderArea.extent = extent;
    info.clearValueCount = static_cast<uint32_t>(clearValues.size());
    // The info points into this target, so the target must outlive it and clearValues must not be
    // resized in between.
    info.pClearValues = clearValues.data();
    return info;
}

VkFramebufferCreateInfo RenderTarget::FramebufferInfo() const
{
    auto info = VkStruct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    info.renderPass = renderPass;
    info.attachmentCount = static_cast<uint32_t>(views.size());
    info.pAttachments = views.data();
    info.width = extent.width;
    info.height = extent.height;
    // With multiview, Vulkan requires one framebuffer layer and lets the view mask pick the layers
    // of each attachment, so this holds for layered images too.
    info.layers = 1;
    return info;
}

VkRenderPass RenderPassDriverTest::MakeRenderPass(const PassOptions& options)
{
    std::vector<VkAttachmentDescription> attachments;
    for (const AttachmentOptions& attachment : options.attachments)
        attachments.push_back(Describe(attachment));

    // The subpass descriptions point into these lists until vkCreateRenderPass has returned, so
    // they must outlive the loop. Being in a std::list, none moves when another is added.
    std::list<std::vector<VkAttachmentReference>> referenceLists;
    const auto references = [&](const std::vector<uint32_t>& indices) {
        auto& list = referenceLists.emplace_back();
        for (const uint32_t index : indices)
            list.push_back({index, VK_IMAGE_LAYOUT_GENERAL});
        // An empty list becomes null, which for pResolveAttachments means that nothing is
        // resolved.
        return list.empty() ? nullptr : list.data();
    };

    std::vector<VkSubpassDescription> subpasses;
    std::vector<VkSubpassDependency> dependencies;
    std::vector<uint32_t> viewMasks;
    for (const SubpassOptions& subpass : options.subpasses) {
        // The size before the new subpass is added is that subpass's index: when the second one is
        // due it is 1, which gives the dependency from 0 to 1. The first subpass has none before
        // it and gets no dependency.
        if (options.chained && !subpasses.empty()) {
            dependencies.push_back(InputDependency(static_cast<uint32_t>(subpasses.size())));
        }
        VkSubpassDescription& description = subpasses.emplace_back();
        description.inputAttachmentCount = static_cast<uint32_t>(subpass.inputs.size());
        description.pInputAttachments = references(subpass.inputs);
        description.colorAttachmentCount = static_cast<uint32_t>(subpass.colors.size());
        description.pColorAttachments = references(subpass.colors);
        // Vulkan has no count for these and reads as many as there are colors, so resolves must be
        // empty or as long as colors.
        description.pResolveAttachments = references(subpass.resolves);
        // This list always has one element, so a subpass without depth is expressed by the index
        // in it, not by a null pointer.
        description.pDepthStencilAttachment = references({subpass.depthStencil});
        viewMasks.push_back(subpass.viewMask);
    }

    // The masks are chained in even if all are 0, which Vulkan takes as multiview being off.
    auto multiview = VkStruct<VkRenderPassMultiviewCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_MULTIVIEW_CREATE_INFO);
    multiview.subpassCount = static_cast<uint32_t>(viewMasks.size());
    multiview.pViewMasks = viewMasks.data();

    auto info = VkStruct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    info.pNext = &multiview;
    info.attachmentCount = static_cast<uint32_t>(attachments.size());
    info.pAttachments = attachments.data();
    info.subpassCount = static_cast<uint32_t>(subpasses.size());
    info.pSubpasses = subpasses.data();
    info.dependencyCount = static_cast<uint32_t>(dependencies.size());
    info.pDependencies = dependencies.data();
    return Make(vkCreateRenderPass, vkDestroyRenderPass, info);
}

VkFramebuffer RenderPassDriverTest::MakeFramebuffer(VkRenderPass renderPass, const std::vector<VkImageView>& views,
                                                    VkExtent2D extent)
{
    // A temporary target serves only to reuse FramebufferInfo. It must be a named variable,
    // because the info points to its views during the call.
    const RenderTarget target = {.renderPass = renderPass, .views = views, .extent = extent};
    return Make(vkCreateFramebuffer, vkDestroyFramebuffer, target.FramebufferInfo());
}

VkImage RenderPassDriverTest::MakeAttachmentImage(const AttachmentOptions& options, VkExtent2D extent, uint32_t layers)
{
    // The depth and stencil formats are consecutive in VkFormat, from 124 to 130, so a range test
    // finds them, S8_UINT included.
    const bool depthStencil = options.format >= VK_FORMAT_D16_UNORM && options.format <= VK_FORMAT_D32_SFLOAT_S8_UINT;
    ImageOptions image = {.format = options.format,
                          .width = extent.width,
                          .height = extent.height,
                          .layers = layers,
                          .samples = options.samples};
    image.usage |= VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
    image.usage |= depthStencil ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    return MakeImage(image);
}

RenderTarget RenderPassDriverTest::MakeTarget(const PassOptions& options, VkExtent2D extent)
{
    RenderTarget target = {.renderPass = MakeRenderPass(options), .extent = extent};
    // At least one layer is made, even when the view count is 0.
    const uint32_t layers = std::max(FromHandle(target.renderPass)->Info().maxViewCount, 1u);
    for (const AttachmentOptions& attachment : options.attachments) {
        target.images.push_back(MakeAttachmentImage(attachment, extent, layers));
        target.views.push_back(MakeView(target.images.back()));
    }
    // One value-initialized clear value per attachment, so that the indices match; a test can
    // change them before it calls BeginInfo.
    target.clearValues.resize(options.attachments.size());
    target.framebuffer = MakeFramebuffer(target.renderPass, target.views, extent);
    return target;
}
