// Descriptor pools: they own their sets, and the chunks of descriptor memory from which the sets take runs of entries.
#pragma once

#include "core/objects/descriptors/descriptor_type.h"
#include "platform/array.h"
#include "platform/lightweight_list.h"
#include "platform/object.h"

class ZelDescriptorPool;
class ZelDescriptorSet;
class ZelMemObj;

enum class ZelAllocType : uint32_t { Host, Gpu };

struct ZelDescriptorPoolChunkBufferDesc {
    ZelMemObj* memory = nullptr;
    uint32_t totalEntries = 0;
    uint32_t freeEntries = 0;
    uint32_t entrySize = 0;  // bytes
    uint32_t cursor = 0;     // where the next search starts
    ZelArray<bool> usageMap; // only in a pool that can free sets
};

// A run of consecutive entries.
struct ZelDescriptorPoolChunkBufferSubAlloc {
    static constexpr uint32_t NotInPool = ~0u; // chunk and first entry of a run in a command buffer's stream

    uint32_t chunk = 0;
    uint32_t firstEntry = 0;
    uint32_t entryCount = 0;
    std::byte* hostAddress = nullptr;
    uint64_t gpuAddress = 0;
    size_t byteSize = 0;
};

struct ZelDescriptorPoolCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    bool canFreeSets = false;
    uint32_t maxSets = 0;
    std::array<uint64_t, ZelDescriptorTypeCount> descriptorCounts = {};
    ZelDescriptorPool* result = nullptr;
};

// Sets live as long as the pool. One that can free sets keeps those not in use on a free list; any other hands them
// out in order and rewinds when it is reset.
class ZelDescriptorPool : public ZelNonDispatchableObject {
public:
    using CreateData = ZelDescriptorPoolCreateData;
    static constexpr uint32_t ChunkCount = 5;

    static ZelResult Create(CreateData& data);
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    uint32_t MaxSets() const { return m_maxSets; } // not enforced: only descriptor memory runs out
    const ZelDescriptorPoolChunkBufferDesc& Chunk(uint32_t chunk) const { return m_chunks[chunk]; }

    // A push-descriptor layout gets a null set. After a failure `sets` holds nothing of use.
    ZelResult CreateDescriptorSets(std::span<const VkDescriptorSetLayout> layouts, VkDescriptorSet* sets);
    void FreeDescriptorSet(ZelDescriptorSet* set);
    void Reset();

    ZelResult SubAllocChunkBuffer(uint32_t chunk, uint32_t count, ZelDescriptorPoolChunkBufferSubAlloc& run);
    void FreeChunkBufferSubAlloc(const ZelDescriptorPoolChunkBufferSubAlloc& run);

    // First fit between `start` and the end of the usage map.
    static ZelResult FindFreeChunk(const ZelDescriptorPoolChunkBufferDesc& chunk, uint32_t start, uint32_t count,
                                   uint32_t& first);

    virtual ZelResult HwInit(const CreateData& data) = 0;

protected:
    explicit ZelDescriptorPool(const CreateData& data)
        : ZelNonDispatchableObject(ZelObjectType::DescriptorPool, data.allocator, data.scope, data.device)
    {
    }

    ZelResult AllocChunkBuffer(uint32_t chunk, uint64_t count, uint32_t entrySize, uint32_t alignment,
                               ZelAllocType type);

private:
    using Node = ZelLightweightDoublyLinkedListNode;

    Node* TakeSet();
    Node* AppendNewSet();
    void MoveToFreeList(Node* node);
    void GiveBackFrom(Node* first);
    void DestroySets(ZelLightweightDoublyLinkedList& sets, const ZelAllocatorStack* allocator);

    uint32_t m_maxSets = 0;
    bool m_canFreeSets = false;
    ZelLightweightDoublyLinkedList m_usedSets;
    ZelLightweightDoublyLinkedList m_freeSets;
    Node* m_rewindCursor = nullptr; // the sets from here to the end of the used list wait to be handed out again
    std::array<ZelDescriptorPoolChunkBufferDesc, ChunkCount> m_chunks;
};
