// A set's hardware descriptors. The words are final when they are written, so binding a set only has to find them.
#pragma once

#include "backend/state/descriptors/descriptor_layout.h"
#include "backend/state/downcast.h"
#include "core/objects/descriptors/descriptor_pool.h"
#include "core/objects/descriptors/descriptor_set.h"

// What has ever been written into a set; and, in a validation, what has to be handed to the GPU again.
enum TavDescriptorContent : uint32_t {
    TavContentTextures = Bit(ZelDescriptorTypeTexture),
    TavContentUniformBuffers = Bit(ZelDescriptorTypeUniformBuffer),
    TavContentStorageBuffers = Bit(ZelDescriptorTypeStorageBuffer),
    TavContentSamplers = Bit(ZelDescriptorTypeSampler),
    TavContentStorageImages = Bit(ZelDescriptorTypeStorageImage),
    TavContentInputAttachments = Bit(ZelDescriptorTypeInputAttachment),

    TavContentAnyTextures = TavContentTextures | TavContentInputAttachments,
    TavContentAnyStorage = TavContentStorageBuffers | TavContentStorageImages,
};
using TavDescriptorMask = uint32_t;

// The host address of a descriptor's entry of each kind; null for the kinds that it lacks.
using TavCopyDescriptorCpuAddrs = std::array<std::byte*, TavEntryKindCount>;

class TavDescriptorSet final : public ZelDescriptorSet {
public:
    using Run = ZelDescriptorPoolChunkBufferSubAlloc;

    explicit TavDescriptorSet(const CreateData& data) : ZelDescriptorSet(data) {}

    TavDescriptorMask Content() const { return m_content; }
    const TavDescriptorLayout& HwLayout() const { return AsTav(*Layout()); }

    // Without entries where the set has none.
    const Run& RunOf(TavEntryKind kind, ZelShaderStage stage) const
    {
        return m_runs[kind][TavOwningStage(kind, stage)];
    }

    // `index` is the binding's index in the layout. A stage without a copy of its own is given another stage's.
    TavCopyDescriptorCpuAddrs GetCopyDescriptorCpuAddrs(ZelShaderStage stage, uint32_t index, uint32_t element) const;

    void HwReset() override;
    ZelResult HwUpdateDescriptorLayout(const ZelDescriptorLayout& layout) override;
    void HwUpdateWriteDescriptors(const ZelDescriptorWriteData& write) override;
    void HwUpdateCopyDescriptors(const ZelDescriptorCopyData& copy) override;
    ZelResult HwUpdatePushDescriptorMem() override;

private:
    ZelResult AllocateRun(TavEntryKind kind, uint32_t count, Run& run);

    TavDescriptorMask m_content = 0;
    std::array<TavPerStage<Run>, TavEntryKindCount> m_runs = {};
};
