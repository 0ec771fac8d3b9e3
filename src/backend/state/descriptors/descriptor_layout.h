// Where each binding's descriptors lie in a set's memory.
//
// Texture, sampler and uniform-buffer descriptors are stored once for every stage that sees them, so that a stage's
// descriptors form one run. Storage descriptors are stored once for all stages; so, in bindless mode, are textures and
// samplers, in the runs of TavSingleCopyStage.
#pragma once

#include "backend/state/downcast.h"
#include "backend/state/resources/view.h"
#include "core/objects/descriptors/descriptor_layout.h"

template <typename T>
using TavPerStage = std::array<T, ZelShaderStageCount>;

constexpr ZelShaderStage TavSingleCopyStage = ZelShaderStageVertex;

// The four sorts of entry in descriptor memory. Each has its own chunk in a pool, and its own hardware slots.
enum TavEntryKind : uint32_t { TavEntryTexture, TavEntrySampler, TavEntryUniform, TavEntryStorage, TavEntryKindCount };

constexpr std::array<TavEntryKind, TavEntryKindCount> TavEntryKinds = {TavEntryTexture, TavEntrySampler,
                                                                       TavEntryUniform, TavEntryStorage};

// Whether a descriptor of this type has an entry of this kind. Only a combined image sampler has two.
constexpr bool TavHasEntry(ZelDescriptorType type, TavEntryKind kind)
{
    switch (kind) {
    case TavEntryTexture:
        return IsAnyOf(type, ZelDescriptorTypeTexture, ZelDescriptorTypeCombinedImageSampler,
                       ZelDescriptorTypeInputAttachment);
    case TavEntrySampler: return IsAnyOf(type, ZelDescriptorTypeSampler, ZelDescriptorTypeCombinedImageSampler);
    case TavEntryUniform: return type == ZelDescriptorTypeUniformBuffer;
    default: return IsStorageDescriptor(type);
    }
}

// How many entries of a kind these descriptors need.
template <typename Count>
constexpr Count TavEntryCount(const std::array<Count, ZelDescriptorTypeCount>& descriptors, TavEntryKind kind)
{
    Count entries = 0;
    for (uint32_t type = 0; type < ZelDescriptorTypeCount; type++) {
        if (TavHasEntry(static_cast<ZelDescriptorType>(type), kind)) entries += descriptors[type];
    }
    return entries;
}

// The stage in whose run, and among whose slots, a stage finds its entries of a kind.
constexpr ZelShaderStage TavOwningStage(TavEntryKind kind, ZelShaderStage stage)
{
    return kind == TavEntryStorage ? TavSingleCopyStage : stage;
}

// The GPU reads no further than the first twelve words of a texture entry.
struct TavTextureEntry {
    TavTexMemObj words = {};
    std::array<uint32_t, 4> padding = {};
    uint32_t viewWord0 = 0; // words[0] before any redirection to GMEM
};

struct TavDescriptorBinding {
    ZelShaderStageMask stages = 0; // those that have a copy of the binding

    // The binding's first entry in each stage's runs. It is also its first hardware slot, counted from the set's.
    std::array<TavPerStage<uint32_t>, TavEntryKindCount> firstEntry = {};
};

class TavDescriptorLayout final : public ZelDescriptorLayout {
public:
    static constexpr uint32_t TavAlignedTexMemObjSize = 64;
    static constexpr uint32_t TavAlignedTexSamplerSize = 16;
    static constexpr std::array<uint32_t, TavEntryKindCount> EntrySizes = {
        TavAlignedTexMemObjSize, TavAlignedTexSamplerSize, sizeof(TavUniformBufferDesc), sizeof(TavImageDesc)};
    static_assert(sizeof(TavTextureEntry) == TavAlignedTexMemObjSize);

    explicit TavDescriptorLayout(const CreateData& data) : ZelDescriptorLayout(data) {}

    // The index is that of Bindings().
    const TavDescriptorBinding& HwBinding(uint32_t index) const { return m_hwBindings[index]; }

    // The length of a run in a set with this layout.
    uint32_t RunLength(TavEntryKind kind, ZelShaderStage stage) const { return m_runLengths[kind][stage]; }

    ZelResult HwInit() override;
    void HwDestroy(const ZelAllocatorStack*) override { m_hwBindings.Reset(); }

private:
    ZelArray<TavDescriptorBinding> m_hwBindings;
    std::array<TavPerStage<uint32_t>, TavEntryKindCount> m_runLengths = {};
};
