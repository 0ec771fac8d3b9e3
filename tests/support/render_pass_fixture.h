// A driver with short ways to make render passes and framebuffers. The fixture owns them all.
#pragma once

#include "core/recording/passes/frame_buffer.h"
#include "support/command_fixture.h"

struct AttachmentOptions {
    VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
    uint32_t samples = 1;
    VkAttachmentLoadOp load = VK_ATTACHMENT_LOAD_OP_CLEAR;
    VkAttachmentStoreOp store = VK_ATTACHMENT_STORE_OP_STORE;
    std::optional<VkAttachmentLoadOp> stencilLoad = {}; // none: as the two above
    std::optional<VkAttachmentStoreOp> stencilStore = {};
};

// Attachment indices, or VK_ATTACHMENT_UNUSED.
struct SubpassOptions {
    std::vector<uint32_t> colors = {};
    uint32_t depthStencil = VK_ATTACHMENT_UNUSED;
    std::vector<uint32_t> inputs = {};
    std::vector<uint32_t> resolves = {};
    uint32_t viewMask = 0;
};

// By default one subpass that clears and stores one colour attachment.
struct PassOptions {
    std::vector<AttachmentOptions> attachments = {AttachmentOptions{}};
    std::vector<SubpassOptions> subpasses = {SubpassOptions{.colors = {0}}};

    // Each subpass depends on the one before for its input attachments, so a pass that has any is a true multipass.
    bool chained = true;
};

struct RenderTarget {
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    std::vector<VkImage> images = {}; // these three by attachment
    std::vector<VkImageView> views = {};
    std::vector<VkClearValue> clearValues = {}; // zero until the test changes them
    VkExtent2D extent = {};

    const ZelFrameBuffer& FrameBuffer() const { return *FromHandle(framebuffer); }

    // Over the whole framebuffer. Both point into this object.
    VkRenderPassBeginInfo BeginInfo() const;
    VkFramebufferCreateInfo FramebufferInfo() const;
};

// Begin with Open, as in any DriverTest.
class RenderPassDriverTest : public CommandDriverTest {
protected:
    VkRenderPass MakeRenderPass(const PassOptions& options = {});
    VkFramebuffer MakeFramebuffer(VkRenderPass renderPass, const std::vector<VkImageView>& views, VkExtent2D extent);

    // Good for rendering, as an input attachment, for sampling and for copies.
    VkImage MakeAttachmentImage(const AttachmentOptions& options, VkExtent2D extent, uint32_t layers = 1);

    // A render pass, an image for each attachment with a layer for each view, and a framebuffer:
    //     MakeTarget({.attachments = {{}, {VK_FORMAT_D16_UNORM}}, .subpasses = {{{0}, 1}}}, {1920, 1080})
    RenderTarget MakeTarget(const PassOptions& options = {}, VkExtent2D extent = {64, 64});
};

// Starts with a device under the default settings.
class RenderPassTest : public RenderPassDriverTest {
protected:
    void SetUp() override { Open(); }
};
