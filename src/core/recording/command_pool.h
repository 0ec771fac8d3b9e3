// Owns command buffers, and keeps the chunks that their streams give back so that the next recording allocates none.
#pragma once

#include "device/memory/managed_buf.h"
#include "platform/linked_list.h"

class ZelCommandBuffer;
class ZelCommandPool;
struct ZelCommandBufferCreateData;

struct ZelCommandPoolCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    VkCommandPoolCreateFlags flags = 0;
    uint32_t queueFamilyIndex = 0;
    ZelCommandPool* result = nullptr;
};

class ZelCommandPool final : public ZelNonDispatchableObject, public ZelChunkPool {
public:
    using CreateData = ZelCommandPoolCreateData;

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelCommandPool>(data); }
    explicit ZelCommandPool(const CreateData& data);
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    VkCommandPoolCreateFlags Flags() const { return m_flags; }
    uint32_t QueueFamilyIndex() const { return m_queueFamilyIndex; }

    // Supplies the record's allocator and scope.
    ZelResult CreateCommandBuffer(ZelCommandBufferCreateData& data);

    // One that is not this pool's is ignored.
    void FreeCommandBuffer(ZelCommandBuffer* commandBuffer);

    void Reset(VkCommandPoolResetFlags flags);
    void Trim();

    ZelChunkMemory AllocateMemory(ZelBufferManagedType type, ZelMemObjCreateData& data) override;
    void ReleaseAllocation(ZelBufferManagedType type, const ZelChunkMemory& chunk) override;

private:
    // A free chunk, with all that the next stream to take it needs, in one cache line: its memory object is not read
    // again. A chunk that is lent out takes its node along, and brings it back.
    struct alignas(ZelCacheLineBytes) Node {
        Node* previous = nullptr;
        Node* next = nullptr;
        ZelChunkMemory chunk;
    };
    static_assert(sizeof(Node) == ZelCacheLineBytes);
    using NodeList = ZelDoublyLinkedChain<Node>;

    ZelChunkMemory TakeFirstChunk(ZelBufferManagedType type);
    Node* NewNode();

    VkCommandPoolCreateFlags m_flags = 0;
    uint32_t m_queueFamilyIndex = 0;
    ZelLinkedList m_commandBuffers; // newest first

    // ZelMemObj, each with one reference. Oldest first; but the auxiliary stream's largest first.
    std::array<NodeList, ZelBufferManagedTypeCount> m_freeChunks;
};
