// A VkQueryPool: hands each command to the queries that it addresses. With DisableQueries set, none reaches them.
#pragma once

#include "core/recording/query.h"
#include "platform/array.h"

class ZelQueryPool;

struct ZelQueryPoolCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    ZelQueryType type = ZelQueryType::Unknown;
    uint32_t count = 0;
    VkQueryPipelineStatisticFlags statistics = 0;
    ZelQueryPool* result = nullptr;
};

class ZelQueryPool final : public ZelNonDispatchableObject {
public:
    using CreateData = ZelQueryPoolCreateData;

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelQueryPool>(data); }
    explicit ZelQueryPool(const CreateData& data)
        : ZelNonDispatchableObject(ZelObjectType::QueryPool, data.allocator, data.scope, data.device)
    {
    }
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    // How many consecutive queries one that is recorded now takes up: one for each view.
    static uint32_t GetNumQueries(const ZelCommandBuffer& commandBuffer);

    void BeginQuery(ZelCommandBuffer& commandBuffer, uint32_t query);
    void EndQuery(ZelCommandBuffer& commandBuffer, uint32_t query);
    void WriteTimestamp(ZelCommandBuffer& commandBuffer, uint32_t query, ZelPipelineStageType stage);
    void ResetQueries(ZelCommandBuffer& commandBuffer, uint32_t first, uint32_t count);
    void CopyData(ZelCommandBuffer& commandBuffer, uint32_t first, uint32_t count, const ZelResource& buffer,
                  uint64_t offset, uint64_t stride, ZelQueryResultFlags flags);
    ZelResult GetData(uint32_t first, uint32_t count, void* data, uint64_t stride, ZelQueryResultFlags flags);

private:
    // Empty while queries are disabled.
    std::span<ZelQuery* const> Range(uint32_t first, uint32_t count) const;

    ZelArray<ZelQuery*> m_queries;
};
