// Numbers the hardware slots of a pipeline layout's descriptors.
//
// A stage's slots of one kind follow the sets in order, and within a set the order of its run. So a descriptor's slot
// is its set's first slot plus its place in the run, and the compiler and the command buffer cannot disagree.
#pragma once

#include "backend/state/descriptors/descriptor_layout.h"
#include "backend/state/downcast.h"
#include "core/objects/descriptors/pipeline_layout.h"

constexpr uint32_t TavMaxBoundDescriptorSets = 4;

struct TavSlotRange {
    uint32_t first = 0;
    uint32_t count = 0;
};

class TavPipelineLayout final : public ZelPipelineLayout {
public:
    explicit TavPipelineLayout(const CreateData& data) : ZelPipelineLayout(data) {}

    // Not for textures and samplers in bindless mode, whose slots start again in every set.
    TavSlotRange SetSlots(TavEntryKind kind, ZelShaderStage stage, uint32_t set) const
    {
        const SetBoundaries& first = m_firstSlots[kind][TavOwningStage(kind, stage)];
        return {first[set], first[set + 1] - first[set]};
    }
    uint32_t SlotCount(TavEntryKind kind, ZelShaderStage stage) const
    {
        return m_firstSlots[kind][TavOwningStage(kind, stage)].back();
    }

    ZelShaderStageMask TexSamStages() const { return m_texSamStages; }
    ZelShaderStageMask UniformStages() const { return m_uniformStages; }

    // In bytes: the block into which a command buffer gathers a stage's textures and, after them, its samplers.
    uint32_t SamplerBlockOffset(ZelShaderStage stage) const
    {
        return SlotCount(TavEntryTexture, stage) * TavDescriptorLayout::TavAlignedTexMemObjSize;
    }
    uint32_t BlockSize(ZelShaderStage stage) const
    {
        return SamplerBlockOffset(stage) +
               SlotCount(TavEntrySampler, stage) * TavDescriptorLayout::TavAlignedTexSamplerSize;
    }

    ZelResult HwInit(const CreateData& data) override;
    void HwDestroy(const ZelAllocatorStack*) override {}

private:
    using SetBoundaries = std::array<uint32_t, TavMaxBoundDescriptorSets + 1>;

    // One binding's slots of one kind, as some stages see them.
    struct Assignment {
        uint32_t set;
        const ZelDescriptorInfo& info;
        ZelShaderStageMask stages;
        TavEntryKind kind;
        uint32_t slot;
    };

    void NumberSets(const CreateData& data);
    template <typename Visit>
    ZelResult ForEachAssignment(const CreateData& data, Visit visit) const;
    ZelResult AssignHwDescriptors(const CreateData& data);
    ZelResult SetBindGroupElement(uint32_t index, const Assignment& assignment);

    std::array<TavPerStage<SetBoundaries>, TavEntryKindCount> m_firstSlots = {};
    ZelShaderStageMask m_texSamStages = 0;  // those with textures or samplers
    ZelShaderStageMask m_uniformStages = 0; // those with uniform buffers
};
