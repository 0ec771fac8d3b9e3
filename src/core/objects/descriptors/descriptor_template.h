// Descriptor update templates: a list of writes whose data comes later, from one block of the application's memory.
#pragma once

#include "core/objects/descriptors/descriptor_set.h"

class ZelDescriptorTemplate;
class ZelPipelineLayout;

enum class ZelDescriptorTemplateType : uint32_t { DescriptorSet, PushDescriptors, Unknown = ~0u };

struct ZelDescriptorTemplateEntry {
    ZelDescriptorWriteData write; // complete but for its infos
    size_t offset = 0;            // of the first info in the application's block

    ZelDescriptorWriteData WriteFrom(const void* block) const
    {
        ZelDescriptorWriteData result = write;
        result.infos = static_cast<const std::byte*>(block) + offset;
        return result;
    }
};

struct ZelDescriptorTemplateCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    uint32_t entryCount = 0;
    ZelDescriptorTemplateType type = ZelDescriptorTemplateType::DescriptorSet;
    ZelPipelineType bindPoint = ZelPipelineTypeGraphics; // this and the layout: push templates only
    ZelPipelineLayout* pipelineLayout = nullptr;
    uint32_t set = 0;
    ZelDescriptorTemplate* result = nullptr;
};

// Its creator fills the entries; from then on it is immutable.
class ZelDescriptorTemplate final : public ZelNonDispatchableObject {
public:
    using CreateData = ZelDescriptorTemplateCreateData;

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelDescriptorTemplate>(data); }
    explicit ZelDescriptorTemplate(const CreateData& data)
        : ZelNonDispatchableObject(ZelObjectType::Internal, data.allocator, data.scope, data.device), m_type(data.type),
          m_bindPoint(data.bindPoint), m_pipelineLayout(data.pipelineLayout), m_set(data.set)
    {
    }
    ZelResult Init(const CreateData& data) { return m_entries.Allocate(Allocator(), Scope(), data.entryCount); }

    std::span<ZelDescriptorTemplateEntry> Entries() { return m_entries; }
    ZelDescriptorTemplateType Type() const { return m_type; }
    ZelPipelineType BindPoint() const { return m_bindPoint; }

    // A push names its own layout and set, which hold over these. No reference is held on the layout.
    const ZelPipelineLayout* PipelineLayout() const { return m_pipelineLayout; }
    uint32_t Set() const { return m_set; }

private:
    ZelArray<ZelDescriptorTemplateEntry> m_entries;
    ZelDescriptorTemplateType m_type;
    ZelPipelineType m_bindPoint;
    const ZelPipelineLayout* m_pipelineLayout;
    uint32_t m_set;
};
