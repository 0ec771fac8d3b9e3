// Sizes a descriptor pool's chunks: one for each kind of entry.
#pragma once

#include "backend/state/descriptors/descriptor_layout.h"
#include "core/objects/descriptors/descriptor_pool.h"

// Ties a pool's chunks to the kinds of entry that sets allocate from it.
class TavDescriptorPool final : public ZelDescriptorPool {
public:
    // Chunk numbers equal entry kinds, so a set passes its kind to SubAllocChunkBuffer as the
    // chunk.
    static constexpr uint32_t TexChunkIdx = TavEntryTexture;
    static constexpr uint32_t SamplerChunkIdx = TavEntrySampler;
    static constexpr uint32_t UniformChunkIdx = TavEntryUniform;
    static constexpr uint32_t StorageChunkIdx = TavEntryStorage;

    explicit TavDescriptorPool(const CreateData& data) : ZelDescriptorPool(data) {}

    ZelResult HwInit(const CreateData& data) override;
};
