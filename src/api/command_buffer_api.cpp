// The entry points for command pools, and for the life cycle of command buffers.

#include "api/api_utils.h"
#include "api/entry_points.h"
#include "api/recording.h"
#include "core/recording/command_pool.h"
#include "device/device.h"

namespace zelinternal {

// Maps Vulkan's command pool and command buffer calls onto the driver's own objects, turning
// handles into objects on the way in and results into VkResult on the way out. Pools create and
// free the command buffers, so allocation and freeing go through the pool's object. Only
// vkCmdExecuteCommands goes through Recording, which may return null and so drop the command; the
// life cycle calls use the handle directly.
VkResult vkCreateCommandPool(VkDevice handle, const VkCommandPoolCreateInfo* info,
                             const VkAllocationCallbacks* callbacks, VkCommandPool* pool)
{
    // Other bits are masked off before the pool sees them: flags of 6, protected plus reset,
    // become 2, reset alone.
    constexpr VkCommandPoolCreateFlags KnownFlags =
        VK_COMMAND_POOL_CREATE_TRANSIENT_BIT | VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;

    ZelDevice* device = FromHandle(handle);
    const ZelPushedAllocator allocator(callbacks, ZelScopeObject, device);
    return CreateHandle<ZelCommandPool>({.device = device,
                                         .allocator = allocator,
                                         .flags = info->flags & KnownFlags,
                                         .queueFamilyIndex = info->queueFamilyIndex},
                                        pool);
}

void vkDestroyCommandPool(VkDevice device, VkCommandPool pool, const VkAllocationCallbacks* callbacks)
{
    DestroyHandle(FromHandle(device), pool, callbacks);
}

VkResult vkResetCommandPool(VkDevice, VkCommandPool pool, VkCommandPoolResetFlags flags)
{
    FromHandle(pool)->Reset(flags);
    return VK_SUCCESS;
}

void vkTrimCommandPool(VkDevice, VkCommandPool pool, VkCommandPoolTrimFlags) { FromHandle(pool)->Trim(); }

VkResult vkAllocateCommandBuffers(VkDevice device, const VkCommandBufferAllocateInfo* info, VkCommandBuffer* handles)
{
    // One struct serves all the buffers; each creation leaves its new object in data.result.
    ZelCommandBufferCreateData data = {
        .device = FromHandle(device), .level = info->level, .pool = FromHandle(info->commandPool)};
    for (uint32_t i = 0; i < info->commandBufferCount; i++) {
        if (const ZelResult result = data.pool->CreateCommandBuffer(data); result != ZelSuccess) {
            // Here i is the number already created. If the third of four fails, i is 2: the first
            // two are freed, then all four entries are set to null, so the caller is left with no
            // stale handle.
            vkFreeCommandBuffers(device, info->commandPool, i, handles);
            std::fill_n(handles, info->commandBufferCount, nullptr);
            return ToVkResult(result, ZelCommandKind::Creation);
        }
        handles[i] = ToHandle<VkCommandBuffer>(data.result);
    }
    return VK_SUCCESS;
}

void vkFreeCommandBuffers(VkDevice, VkCommandPool pool, uint32_t count, const VkCommandBuffer* handles)
{
    if (!pool) return;
    for (VkCommandBuffer handle : std::span(handles, count)) {
        // Null entries are allowed in the array and skipped.
        if (handle) FromHandle(pool)->FreeCommandBuffer(FromHandle(handle));
    }
}

VkResult vkBeginCommandBuffer(VkCommandBuffer handle, const VkCommandBufferBeginInfo* info)
{
    ZelCommandBuffer* commandBuffer = FromHandle(handle);
    ZelCommandBufferBeginInfo begin = {.usage = info->flags};
    // The inheritance info is read only for a secondary buffer that continues a render pass. In
    // other cases Vulkan lets the pointer be invalid, so it must not be touched.
    if (!commandBuffer->IsPrimary() && (info->flags & VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT)) {
        begin.frameBuffer = FromHandle(info->pInheritanceInfo->framebuffer);
        begin.renderPass = FromHandle(info->pInheritanceInfo->renderPass);
        begin.subpass = info->pInheritanceInfo->subpass;
    }
    commandBuffer->Begin(begin);
    return VK_SUCCESS;
}

VkResult vkEndCommandBuffer(VkCommandBuffer handle)
{
    return ToVkResult(FromHandle(handle)->End(), ZelCommandKind::Creation);
}

VkResult vkResetCommandBuffer(VkCommandBuffer handle, VkCommandBufferResetFlags flags)
{
    FromHandle(handle)->Reset();
    // Resources are given back only on request, and only after the reset.
    if (flags & VK_COMMAND_BUFFER_RESET_RELEASE_RESOURCES_BIT) FromHandle(handle)->ReleaseResources();
    return VK_SUCCESS;
}

void vkCmdExecuteCommands(VkCommandBuffer handle, uint32_t count, const VkCommandBuffer* secondaries)
{
    ZelCommandBuffer* commandBuffer = Recording(handle);
    if (!commandBuffer) return;

    // Done once, before the first secondary, and only inside a render pass.
    if (commandBuffer->IsInRenderPass()) commandBuffer->AccumManagedBufsForSubpass();
    for (VkCommandBuffer secondary : std::span(secondaries, count))
        commandBuffer->ExecuteCommands(*FromHandle(secondary));
}

} // namespace zelinternal
