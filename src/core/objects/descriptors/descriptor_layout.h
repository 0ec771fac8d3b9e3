// Descriptor set layouts: the bindings of a set, and how many descriptors of each kind they add up to.
#pragma once

#include "core/objects/descriptors/descriptor_type.h"
#include "core/objects/shaders/stage_range.h"
#include "platform/array.h"
#include "platform/object.h"

#include <optional>

class ZelDescriptorLayout;
class ZelSampler;

// One binding. One without descriptors has only its number.
struct ZelDescriptorInfo {
    uint32_t binding = 0;
    ZelDescriptorType type = ZelDescriptorTypeTexture;
    bool dynamic = false;
    uint32_t count = 0;
    ZelShaderStageMask stages = 0;
    std::span<const VkSampler> immutableSamplers = {}; // `count` of them, or none
};

// Indexed by stage, then by kind. Storage descriptors are shared by all stages, so they never appear here.
using ZelStageDescriptorCounts = std::array<ZelDescriptorCounts, ZelShaderStageCount>;

struct ZelDescriptorLayoutCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    std::span<const ZelDescriptorInfo> bindings = {}; // copied, with their immutable samplers
    VkDescriptorSetLayoutCreateFlags flags = 0;
    ZelDescriptorLayout* result = nullptr;
};

// Immutable. The application may destroy it before the sets and pipeline layouts made from it, so they hold references.
class ZelDescriptorLayout : public ZelNonDispatchableObject {
public:
    using CreateData = ZelDescriptorLayoutCreateData;

    static ZelResult Create(CreateData& data);
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    bool IsPushLayout() const { return (m_flags & VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR) != 0; }

    // In the application's order, which is also the order of hardware slots. An index is a position in this array.
    std::span<const ZelDescriptorInfo> Bindings() const { return m_bindings; }

    // Indices by ascending binding number: the order in which updates run on and dynamic offsets are consumed.
    std::span<const uint32_t> BindingsFrom(uint32_t binding) const; // empty when there is no such binding
    std::span<const uint32_t> DynamicBindings() const { return m_dynamicBindings; }

    std::optional<uint32_t> IndexOf(uint32_t binding) const;

    const ZelStageDescriptorCounts& StageCounts() const { return m_stageCounts; }
    const ZelDescriptorCounts& TotalCounts() const { return m_totalCounts; }
    uint32_t StorageCount() const { return m_storageCount; } // buffers and images that some stage sees

    virtual ZelResult HwInit() = 0;
    virtual void HwDestroy(const ZelAllocatorStack* allocator) = 0;

protected:
    explicit ZelDescriptorLayout(const CreateData& data)
        : ZelNonDispatchableObject(ZelObjectType::DescriptorSetLayout, data.allocator, data.scope, data.device)
    {
    }

private:
    ZelResult CopyBindings(std::span<const ZelDescriptorInfo> bindings);
    void CountDescriptors();
    ZelResult SortBindings();
    ZelResult ListDynamicBindings();

    VkDescriptorSetLayoutCreateFlags m_flags = 0;
    ZelArray<ZelDescriptorInfo> m_bindings;
    ZelArray<VkSampler> m_immutableSamplers; // of all bindings, back to back
    ZelArray<uint32_t> m_sortedBindings;     // searched, not indexed: Vulkan puts no limit on binding numbers
    ZelArray<uint32_t> m_dynamicBindings;
    ZelStageDescriptorCounts m_stageCounts = {};
    ZelDescriptorCounts m_totalCounts = {};
    uint32_t m_storageCount = 0;
};
