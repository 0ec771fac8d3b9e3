#include "core/recording/query_pool.h"

#include "core/objects/resources/resource.h"
#include "core/recording/command_buffer.h"
#include "device/device.h"
#include "platform/settings/settings.h"

ZelResult ZelQueryPool::Init(const CreateData& data)
{
    ZEL_TRY(m_queries.Allocate(Allocator(), Scope(), data.count));
    for (ZelQuery*& query : m_queries) {
        ZEL_TRY(ZelCreate(query, {.device = Device(),
                                  .allocator = Allocator(),
                                  .scope = Scope(),
                                  .statistics = data.statistics,
                                  .type = data.type}));
    }
    return ZelSuccess;
}

void ZelQueryPool::Destroy(const ZelAllocatorStack* allocator)
{
    for (ZelQuery*& query : m_queries)
        ZelDrop(query, allocator);
    ZelNonDispatchableObject::Destroy(allocator);
}

std::span<ZelQuery* const> ZelQueryPool::Range(uint32_t first, uint32_t count) const
{
    if (Device()->Settings().DisableQueries || count == 0) return {};
    return std::span(m_queries).subspan(first, count);
}

// The render pass decides, because a secondary command buffer need not know its framebuffer.
uint32_t ZelQueryPool::GetNumQueries(const ZelCommandBuffer& commandBuffer)
{
    const ZelRenderPass* renderPass = commandBuffer.Pass().renderPass;
    if (!renderPass || renderPass->Info().multiviewMode == ZelMultiviewMode::Off) return 1;
    return std::popcount(commandBuffer.Subpass().viewMask);
}

void ZelQueryPool::BeginQuery(ZelCommandBuffer& commandBuffer, uint32_t query)
{
    for (ZelQuery* begun : Range(query, 1))
        begun->HwIssueBegin(commandBuffer);
}

// The first query counts for all views; those of the other views only become available.
void ZelQueryPool::EndQuery(ZelCommandBuffer& commandBuffer, uint32_t query)
{
    for (ZelQuery* ended : Range(query, 1))
        ended->HwIssueEnd(commandBuffer);
    for (ZelQuery* extra : Range(query + 1, std::max(GetNumQueries(commandBuffer), 1u) - 1))
        extra->HwWriteAvailable(commandBuffer);
}

void ZelQueryPool::WriteTimestamp(ZelCommandBuffer& commandBuffer, uint32_t query, ZelPipelineStageType stage)
{
    for (ZelQuery* written : Range(query, 1))
        written->HwWriteTimestamp(commandBuffer, stage);
}

void ZelQueryPool::ResetQueries(ZelCommandBuffer& commandBuffer, uint32_t first, uint32_t count)
{
    for (ZelQuery* query : Range(first, count))
        query->HwReset(commandBuffer);
    commandBuffer.StartNewWorkload();
}

void ZelQueryPool::CopyData(ZelCommandBuffer& commandBuffer, uint32_t first, uint32_t count, const ZelResource& buffer,
                            uint64_t offset, uint64_t stride, ZelQueryResultFlags flags)
{
    uint64_t address = buffer.GpuAddress(offset);
    for (ZelQuery* query : Range(first, count)) {
        query->HwCopyData(commandBuffer, address, flags);
        address += stride;
    }
}

ZelResult ZelQueryPool::GetData(uint32_t first, uint32_t count, void* data, uint64_t stride, ZelQueryResultFlags flags)
{
    if (!data) return ZelSuccess;

    ZelResult result = ZelSuccess;
    uint64_t offset = 0;
    for (ZelQuery* query : Range(first, count)) {
        if (query->HwGetData(static_cast<std::byte*>(data) + offset, flags) != ZelQueryAvailable) result = ZelNotReady;
        offset += stride;
    }
    return result;
}
