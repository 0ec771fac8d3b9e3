// The entry points for query pools, and those that record query commands.

#include "api/api_utils.h"
#include "api/entry_points.h"
#include "api/recording.h"
#include "core/recording/query_pool.h"
#include "device/device.h"

namespace {

// Maps the Vulkan query-pool calls onto ZelQueryPool. The recording calls first ask Recording for
// the command buffer, do nothing when it is null, and otherwise let the pool write its commands
// there. Results leave by two paths, a direct read into the caller's memory and a recorded copy
// into a buffer. Both mask the raw Vulkan flags with the constant below, so its four bits must
// keep the values of their VK_QUERY_RESULT counterparts.
constexpr ZelQueryResultFlags KnownResultFlags =
    ZelQueryResult64Bit | ZelQueryResultWait | ZelQueryResultWithAvailability | ZelQueryResultPartial;

ZelQueryType ToQueryType(VkQueryType type)
{
    // A plain cast works only while ZelQueryType numbers its types as Vulkan does.
    const auto converted = static_cast<ZelQueryType>(type);
    // Extension types are numbered from 1000000000 upwards, so they land at or beyond Count and
    // become Unknown.
    return converted < ZelQueryType::Count ? converted : ZelQueryType::Unknown;
}

} // namespace

namespace zelinternal {

VkResult vkCreateQueryPool(VkDevice handle, const VkQueryPoolCreateInfo* info, const VkAllocationCallbacks* callbacks,
                           VkQueryPool* pool)
{
    ZelDevice* device = FromHandle(handle);
    const ZelPushedAllocator allocator(callbacks, ZelScopeObject, device);
    // LowBits keeps one bit per statistic the driver counts: with a count of 3 the mask would be
    // 0b111, and a request of 0b1010 would shrink to 0b10.
    return CreateHandle<ZelQueryPool>({.device = device,
                                       .allocator = allocator,
                                       .type = ToQueryType(info->queryType),
                                       .count = info->queryCount,
                                       .statistics = info->pipelineStatistics & LowBits(ZelPipelineStatisticCount)},
                                      pool);
}

void vkDestroyQueryPool(VkDevice device, VkQueryPool pool, const VkAllocationCallbacks* callbacks)
{
    DestroyHandle(FromHandle(device), pool, callbacks);
}

VkResult vkGetQueryPoolResults(VkDevice, VkQueryPool pool, uint32_t first, uint32_t count, size_t, void* data,
                               VkDeviceSize stride, VkQueryResultFlags flags)
{
    return ToVkResult(FromHandle(pool)->GetData(first, count, data, stride, flags & KnownResultFlags),
                      ZelCommandKind::Query);
}

// The control flags are not passed on, so a query begins the same way with or without the PRECISE
// bit.
void vkCmdBeginQuery(VkCommandBuffer handle, VkQueryPool pool, uint32_t query, VkQueryControlFlags)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle)) FromHandle(pool)->BeginQuery(*commandBuffer, query);
}

void vkCmdEndQuery(VkCommandBuffer handle, VkQueryPool pool, uint32_t query)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle)) FromHandle(pool)->EndQuery(*commandBuffer, query);
}

void vkCmdResetQueryPool(VkCommandBuffer handle, VkQueryPool pool, uint32_t first, uint32_t count)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle))
        FromHandle(pool)->ResetQueries(*commandBuffer, first, count);
}

void vkCmdWriteTimestamp(VkCommandBuffer handle, VkPipelineStageFlagBits stage, VkQueryPool pool, uint32_t query)
{
    if (ZelCommandBuffer* commandBuffer = Recording(handle))
        FromHandle(pool)->WriteTimestamp(*commandBuffer, query, stage);
}

void vkCmdCopyQueryPoolResults(VkCommandBuffer handle, VkQueryPool pool, uint32_t first, uint32_t count,
                               VkBuffer buffer, VkDeviceSize offset, VkDeviceSize stride, VkQueryResultFlags flags)
{
    ZelCommandBuffer* commandBuffer = Recording(handle);
    // Leaves before the pool and buffer handles are resolved, as nothing is to be recorded.
    if (!commandBuffer) return;
    FromHandle(pool)->CopyData(*commandBuffer, first, count, *FromHandle(buffer), offset, stride,
                               flags & KnownResultFlags);
}

} // namespace zelinternal
