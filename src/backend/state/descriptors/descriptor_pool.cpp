/*
 * Sizes the four chunks from the pool's descriptor counts and puts them in GPU or host memory.
 */
#include "backend/state/descriptors/descriptor_pool.h"

#include "backend/state/device.h"

ZelResult TavDescriptorPool::HwInit(const CreateData& data)
{
    constexpr uint32_t Unaligned = 1;
    const auto allocate = [&](uint32_t chunk, uint32_t copies, ZelAllocType type) {
        // A combined image sampler counts towards both the texture and the sampler chunk.
        const uint64_t entries = TavEntryCount(data.descriptorCounts, static_cast<TavEntryKind>(chunk)) * copies;
        return AllocChunkBuffer(chunk, entries, TavDescriptorLayout::EntrySizes[chunk], Unaligned, type);
    };

    // Only in bindless mode does the GPU read a set's own memory.
    const bool bindless = AsTav(Device())->IsBindlessDescriptor(ZelDescriptorTypeTexture);
    const ZelAllocType textureMemory = bindless ? ZelAllocType::Gpu : ZelAllocType::Host;

    // A set may store a descriptor once for every stage, so these chunks allow for that worst
    // case.
    ZEL_TRY(allocate(TexChunkIdx, ZelShaderStageCount, textureMemory));
    ZEL_TRY(allocate(SamplerChunkIdx, ZelShaderStageCount, textureMemory));
    ZEL_TRY(allocate(UniformChunkIdx, ZelShaderStageCount, ZelAllocType::Host));
    return allocate(StorageChunkIdx, 1, ZelAllocType::Host);
}
