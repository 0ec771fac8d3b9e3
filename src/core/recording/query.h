// One query of a pool. The backend gives it memory for its result and writes its commands.
#pragma once

#include "core/recording/memory_barrier.h"
#include "platform/object.h"

class ZelCommandBuffer;
class ZelQuery;

enum class ZelQueryType : uint32_t { Occlusion, PipelineStatistics, Timestamp, Count, Unknown = ~0u };

// The values of VkQueryResultFlagBits.
using ZelQueryResultFlags = uint32_t;
constexpr ZelQueryResultFlags ZelQueryResult64Bit = 0x1;
constexpr ZelQueryResultFlags ZelQueryResultWait = 0x2;
constexpr ZelQueryResultFlags ZelQueryResultWithAvailability = 0x4;
constexpr ZelQueryResultFlags ZelQueryResultPartial = 0x8;

// Those of Vulkan 1.0.
constexpr uint32_t ZelPipelineStatisticCount = 11;

// The availability word of a query whose result is final.
constexpr uint32_t ZelQueryAvailable = 1;

struct ZelQueryCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    VkQueryPipelineStatisticFlags statistics = 0;
    ZelQueryType type = ZelQueryType::Unknown;
    ZelQuery* result = nullptr;
};

class ZelQuery : public ZelObject {
public:
    using CreateData = ZelQueryCreateData;

    static ZelResult Create(CreateData& data);
    ZelResult Init(const CreateData&) { return HwInit(); }
    void Destroy(const ZelAllocatorStack* allocator) override;

    virtual void HwReset(ZelCommandBuffer& commandBuffer) = 0;
    virtual void HwIssueBegin(ZelCommandBuffer& commandBuffer) = 0;
    virtual void HwIssueEnd(ZelCommandBuffer& commandBuffer) = 0;
    virtual void HwWriteTimestamp(ZelCommandBuffer&, ZelPipelineStageType) {}
    virtual void HwWriteAvailable(ZelCommandBuffer& commandBuffer) = 0;
    virtual void HwCopyData(ZelCommandBuffer& commandBuffer, uint64_t gpuAddress, ZelQueryResultFlags flags) = 0;

    // Returns the availability word.
    virtual uint32_t HwGetData(void* data, ZelQueryResultFlags flags) = 0;

protected:
    explicit ZelQuery(const CreateData& data)
        : ZelObject(ZelObjectType::Internal, data.allocator, data.scope), m_device(data.device),
          m_statistics(data.statistics)
    {
    }

    ZelDevice* Device() const { return m_device; }
    VkQueryPipelineStatisticFlags Statistics() const { return m_statistics; }

    virtual ZelResult HwInit() = 0;
    virtual void HwDestroy(const ZelAllocatorStack* allocator) = 0;

private:
    ZelDevice* m_device;
    VkQueryPipelineStatisticFlags m_statistics;
};
