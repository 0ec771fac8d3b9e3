// The entry points that bind pipelines and buffers, set dynamic state, draw and dispatch.

#include "api/entry_points.h"
#include "api/recording.h"
#include "core/objects/pipelines/pipeline.h"
#include "core/objects/resources/resource.h"
#include "platform/settings/settings.h"

namespace {

uint32_t IndexSize(VkIndexType type)
{
    switch (type) {
    case VK_INDEX_TYPE_UINT16: return sizeof(uint16_t);
    case VK_INDEX_TYPE_UINT32: return sizeof(uint32_t);
    default: return 0;
    }
}

} // namespace

namespace zelinternal {

void vkCmdBindPipeline(VkCommandBuffer handle, VkPipelineBindPoint bindPoint, VkPipeline pipeline)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle))
        commandBuffer->SetPipeline(FromHandle(pipeline), ZelPipelineTypeFromVk(bindPoint));
}

void vkCmdBindIndexBuffer(VkCommandBuffer handle, VkBuffer buffer, VkDeviceSize offset, VkIndexType type)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle))
        commandBuffer->SetIndexBuffer({FromHandle(buffer), offset, IndexSize(type)});
}

void vkCmdBindVertexBuffers(VkCommandBuffer handle, uint32_t first, uint32_t count, const VkBuffer* buffers,
                            const VkDeviceSize* offsets)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle))
        commandBuffer->SetVertexBuffers(first, count, buffers, offsets);
}

void vkCmdPushConstants(VkCommandBuffer handle, VkPipelineLayout, VkShaderStageFlags stages, uint32_t offset,
                        uint32_t size, const void* values)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle))
        commandBuffer->PushConstants(ZelShaderStageMaskFromVk(stages), offset, size, values);
}

void vkCmdSetViewport(VkCommandBuffer handle, uint32_t first, uint32_t count, const VkViewport* viewports)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle)) commandBuffer->SetViewports(first, count, viewports);
}

void vkCmdSetScissor(VkCommandBuffer handle, uint32_t first, uint32_t count, const VkRect2D* scissors)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle)) commandBuffer->SetScissors(first, count, scissors);
}

// There is one line width, and one device in a group.
void vkCmdSetLineWidth(VkCommandBuffer, float) {}
void vkCmdSetDeviceMask(VkCommandBuffer, uint32_t) {}

void vkCmdSetDepthBias(VkCommandBuffer handle, float constantFactor, float clamp, float slopeFactor)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle))
        commandBuffer->HwWriteDynamicDepthBias(constantFactor, clamp, slopeFactor);
}

void vkCmdSetBlendConstants(VkCommandBuffer handle, const float constants[4])
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle))
        commandBuffer->HwWriteDynamicBlendConstants(std::span<const float, 4>(constants, 4));
}

void vkCmdSetDepthBounds(VkCommandBuffer handle, float min, float max)
{
    ZelCommandBuffer* commandBuffer = Recording(handle);
    if (commandBuffer && commandBuffer->Settings().FeatureDepthBounds)
        commandBuffer->HwWriteDynamicDepthBounds(min, max);
}

void vkCmdSetStencilCompareMask(VkCommandBuffer handle, VkStencilFaceFlags faces, uint32_t mask)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle)) commandBuffer->HwSetDynamicStencilCompareMask(faces, mask);
}

void vkCmdSetStencilWriteMask(VkCommandBuffer handle, VkStencilFaceFlags faces, uint32_t mask)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle)) commandBuffer->HwSetDynamicStencilWriteMask(faces, mask);
}

void vkCmdSetStencilReference(VkCommandBuffer handle, VkStencilFaceFlags faces, uint32_t value)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle)) commandBuffer->HwSetDynamicStencilReference(faces, value);
}

void vkCmdDraw(VkCommandBuffer handle, uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex,
               uint32_t firstInstance)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle))
        commandBuffer->DrawArrays(firstVertex, vertexCount, firstInstance, instanceCount);
}

void vkCmdDrawIndexed(VkCommandBuffer handle, uint32_t indexCount, uint32_t instanceCount, uint32_t firstIndex,
                      int32_t vertexOffset, uint32_t firstInstance)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle))
        commandBuffer->DrawIndexed(firstIndex, indexCount, vertexOffset, firstInstance, instanceCount);
}

void vkCmdDrawIndirect(VkCommandBuffer handle, VkBuffer buffer, VkDeviceSize offset, uint32_t count, uint32_t stride)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle))
        commandBuffer->DrawIndirect(*FromHandle(buffer), offset, count, stride);
}

void vkCmdDrawIndexedIndirect(VkCommandBuffer handle, VkBuffer buffer, VkDeviceSize offset, uint32_t count,
                              uint32_t stride)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle))
        commandBuffer->DrawIndexedIndirect(*FromHandle(buffer), offset, count, stride);
}

void vkCmdDispatchBase(VkCommandBuffer handle, uint32_t baseX, uint32_t baseY, uint32_t baseZ, uint32_t x, uint32_t y,
                       uint32_t z)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle))
        commandBuffer->DispatchBase({baseX, baseY, baseZ}, {x, y, z});
}

void vkCmdDispatch(VkCommandBuffer handle, uint32_t x, uint32_t y, uint32_t z)
{
    vkCmdDispatchBase(handle, 0, 0, 0, x, y, z);
}

void vkCmdDispatchIndirect(VkCommandBuffer handle, VkBuffer buffer, VkDeviceSize offset)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle))
        commandBuffer->DispatchIndirect(*FromHandle(buffer), offset);
}

} // namespace zelinternal
