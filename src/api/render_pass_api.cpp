// The entry points for render passes and framebuffers, and those that record a render-pass instance.

#include "api/api_utils.h"
#include "api/entry_points.h"
#include "api/recording.h"
#include "core/recording/passes/frame_buffer.h"
#include "device/device.h"

namespace zelinternal {

// Creates and destroys render passes and framebuffers, and forwards the begin, next and end
// commands of a render-pass instance to the command buffer. The command buffer holds the state of
// the instance, which is why next and end name neither the render pass nor the framebuffer. Each
// command asks Recording afresh, so if recording fails in the middle of an instance, the rest of
// its commands are dropped too.
VkResult vkCreateRenderPass(VkDevice handle, const VkRenderPassCreateInfo* info, const VkAllocationCallbacks* callbacks,
                            VkRenderPass* renderPass)
{
    ZelDevice* device = FromHandle(handle);
    const ZelPushedAllocator allocator(callbacks, ZelScopeObject, device);
    return CreateHandle<ZelRenderPass>({.device = device, .allocator = allocator, .info = info}, renderPass);
}

void vkDestroyRenderPass(VkDevice device, VkRenderPass renderPass, const VkAllocationCallbacks* callbacks)
{
    DestroyHandle(FromHandle(device), renderPass, callbacks);
}

VkResult vkCreateFramebuffer(VkDevice handle, const VkFramebufferCreateInfo* info,
                             const VkAllocationCallbacks* callbacks, VkFramebuffer* frameBuffer)
{
    ZelDevice* device = FromHandle(handle);
    const ZelPushedAllocator allocator(callbacks, ZelScopeObject, device);
    // The attachments are a view of the caller's array, which Vulkan keeps valid only during this
    // call, so the new object has to copy what it wants to keep.
    return CreateHandle<ZelFrameBuffer>({.device = device,
                                         .allocator = allocator,
                                         .renderPass = FromHandle(info->renderPass),
                                         .attachments = {info->pAttachments, info->attachmentCount},
                                         .width = info->width,
                                         .height = info->height,
                                         .layers = info->layers},
                                        frameBuffer);
}

void vkDestroyFramebuffer(VkDevice device, VkFramebuffer frameBuffer, const VkAllocationCallbacks* callbacks)
{
    DestroyHandle(FromHandle(device), frameBuffer, callbacks);
}

// A granularity of one pixel tells the application that no render area needs rounding: 17x9 is as
// good a choice as 32x16.
void vkGetRenderAreaGranularity(VkDevice, VkRenderPass, VkExtent2D* granularity) { *granularity = {1, 1}; }

void vkCmdBeginRenderPass(VkCommandBuffer handle, const VkRenderPassBeginInfo* info, VkSubpassContents contents)
{
    ZelCommandBuffer* commandBuffer = Recording(handle);
    if (!commandBuffer) return;

    // The clear values are likewise a view of the caller's memory, to be consumed before
    // BeginRenderPass returns. A count of zero gives an empty view.
    commandBuffer->BeginRenderPass({
        .renderPass = FromHandle(info->renderPass),
        .frameBuffer = FromHandle(info->framebuffer),
        .contents = contents,
        .renderArea = ZelEdgeRectFromVk(info->renderArea),
        .clearValues = {info->pClearValues, info->clearValueCount},
    });
}

void vkCmdNextSubpass(VkCommandBuffer handle, VkSubpassContents contents)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle)) commandBuffer->NextSubpass(contents);
}

void vkCmdEndRenderPass(VkCommandBuffer handle)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle)) commandBuffer->EndRenderPass();
}

} // namespace zelinternal
