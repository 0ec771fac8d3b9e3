// The entry points that record barriers and events.

#include "api/entry_points.h"
#include "api/recording.h"

namespace zelinternal {

// Translates Vulkan's barrier and event commands into calls on the command buffer that Recording
// returns for the handle. When Recording returns null, the command is dropped without a trace.
// Waiting for events is a wait for each event followed by an ordinary pipeline barrier, so both
// commands share one way of handling barriers. The dependency flags are ignored.
void vkCmdPipelineBarrier(VkCommandBuffer handle, VkPipelineStageFlags srcStages, VkPipelineStageFlags dstStages,
                          VkDependencyFlags, uint32_t globalCount, const VkMemoryBarrier* globalBarriers,
                          uint32_t bufferCount, const VkBufferMemoryBarrier* bufferBarriers, uint32_t imageCount,
                          const VkImageMemoryBarrier* imageBarriers)
{
    ZelCommandBuffer* commandBuffer = Recording(handle);
    if (!commandBuffer) return;

    // Generic because the three barrier structs are different types. Each barrier becomes a call
    // of its own with the same stage masks: two global and one image barrier make three calls. A
    // count of zero never touches the pointer.
    const auto insert = [&](const auto* barriers, uint32_t count) {
        for (uint32_t i = 0; i < count; i++)
            commandBuffer->HwInsertMemoryBarrier(VkMemoryBarrierToZelMemoryBarrier(&barriers[i]), srcStages, dstStages);
    };
    insert(globalBarriers, globalCount);
    insert(bufferBarriers, bufferCount);
    insert(imageBarriers, imageCount);
}

void vkCmdSetEvent(VkCommandBuffer handle, VkEvent event, VkPipelineStageFlags stages)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle)) commandBuffer->HwSetEvent(*FromHandle(event), stages);
}

void vkCmdResetEvent(VkCommandBuffer handle, VkEvent event, VkPipelineStageFlags stages)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle)) commandBuffer->HwResetEvent(*FromHandle(event), stages);
}

void vkCmdWaitEvents(VkCommandBuffer handle, uint32_t eventCount, const VkEvent* events, VkPipelineStageFlags srcStages,
                     VkPipelineStageFlags dstStages, uint32_t globalCount, const VkMemoryBarrier* globalBarriers,
                     uint32_t bufferCount, const VkBufferMemoryBarrier* bufferBarriers, uint32_t imageCount,
                     const VkImageMemoryBarrier* imageBarriers)
{
    ZelCommandBuffer* commandBuffer = Recording(handle);
    if (!commandBuffer) return;

    // The waits are recorded before the barriers, in the order the events were given.
    for (VkEvent event : std::span(events, eventCount))
        commandBuffer->HwWaitEvent(*FromHandle(event), srcStages, dstStages);
    vkCmdPipelineBarrier(handle, srcStages, dstStages, 0, globalCount, globalBarriers, bufferCount, bufferBarriers,
                         imageCount, imageBarriers);
}

} // namespace zelinternal
