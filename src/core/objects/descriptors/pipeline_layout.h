// Pipeline layouts: the descriptor counts of a pipeline's sets, and the hardware slots that the compiler is told of.
#pragma once

#include "core/objects/descriptors/descriptor_layout.h"

#include <zelc.h>

class ZelPipelineLayout;

struct ZelPipelineLayoutCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    std::span<const VkDescriptorSetLayout> setLayouts = {};
    ZelPipelineLayout* result = nullptr;
};

// Immutable. Of its set layouts it keeps only the one for push descriptors.
class ZelPipelineLayout : public ZelNonDispatchableObject {
public:
    using CreateData = ZelPipelineLayoutCreateData;

    static ZelResult Create(CreateData& data);
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    uint32_t SetCount() const { return m_setCount; }
    ZelDescriptorLayout* PushDescriptorLayout() const { return m_pushLayout; } // or null

    // Sums over the sets. None of them counts storage descriptors.
    const ZelStageDescriptorCounts& StageCounts() const { return m_stageCounts; }
    uint32_t StageTotal(ZelShaderStage stage) const { return m_stageTotals[stage]; }
    uint32_t TypeTotal(ZelDescriptorType type) const { return m_typeTotals[type]; }

    const ZELC_BIND_GROUP_INFO& BindGroupInfo() const { return m_bindGroupInfo; }
    uint32_t BindGroupHash() const { return m_bindGroupHash; } // 0 without elements

    virtual ZelResult HwInit(const CreateData& data) = 0;
    virtual void HwDestroy(const ZelAllocatorStack* allocator) = 0;

protected:
    explicit ZelPipelineLayout(const CreateData& data)
        : ZelNonDispatchableObject(ZelObjectType::PipelineLayout, data.allocator, data.scope, data.device)
    {
    }

    // The elements start out zeroed, for the backend to fill.
    ZelResult AllocateBindGroup(uint32_t flags, size_t elementCount);
    ZELC_BIND_GROUP_ELEMENT& BindGroupElement(uint32_t index) { return m_elements[index]; }
    ZelResult SetBindGroupElementYCbCrCst(uint32_t index, const ZelDescriptorInfo& info);

private:
    void AddSetLayout(ZelDescriptorLayout& layout);
    void ComputeBindGroupHash();

    uint32_t m_setCount = 0;
    ZelStageDescriptorCounts m_stageCounts = {};
    std::array<uint32_t, ZelShaderStageCount> m_stageTotals = {};
    ZelDescriptorCounts m_typeTotals = {};
    ZelArray<ZELC_BIND_GROUP_ELEMENT> m_elements; // each owns its YCbCr constants
    ZELC_BIND_GROUP_INFO m_bindGroupInfo = {};
    uint32_t m_bindGroupHash = 0;
    bool m_hasYCbCrConstants = false;
    ZelDescriptorLayout* m_pushLayout = nullptr;
};
