#include "core/recording/command_pool.h"

#include "core/recording/command_buffer.h"
#include "device/memory/mem_obj.h"

ZelCommandPool::ZelCommandPool(const CreateData& data)
    : ZelNonDispatchableObject(ZelObjectType::CommandPool, data.allocator, data.scope, data.device),
      m_commandBuffers(data.allocator, data.scope)
{
}

ZelResult ZelCommandPool::Init(const CreateData& data)
{
    m_flags = data.flags;
    m_queueFamilyIndex = data.queueFamilyIndex;
    return ZelSuccess;
}

void ZelCommandPool::Destroy(const ZelAllocatorStack* allocator)
{
    // The command buffers hand their chunks back as they go.
    while (auto* commandBuffer = m_commandBuffers.PopHead<ZelCommandBuffer>())
        commandBuffer->DecrementRefCount(allocator);
    Trim();
    ZelNonDispatchableObject::Destroy(allocator);
}

ZelResult ZelCommandPool::CreateCommandBuffer(ZelCommandBufferCreateData& data)
{
    data.allocator = Allocator();
    data.scope = Scope();
    ZEL_TRY(ZelCommandBuffer::Create(data));
    if (m_commandBuffers.Prepend(data.result)) return ZelSuccess;

    ZelDrop(data.result);
    return ZelErrorOutOfHostMemory;
}

void ZelCommandPool::FreeCommandBuffer(ZelCommandBuffer* commandBuffer)
{
    if (m_commandBuffers.SearchAndRemove(commandBuffer)) commandBuffer->DecrementRefCount(Allocator());
}

void ZelCommandPool::Reset(VkCommandPoolResetFlags flags)
{
    for (ZelCommandBuffer* commandBuffer : m_commandBuffers.Items<ZelCommandBuffer>())
        commandBuffer->Reset();
    if (flags & VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT) Trim();
}

void ZelCommandPool::Trim()
{
    for (ZelCommandBuffer* commandBuffer : m_commandBuffers.Items<ZelCommandBuffer>())
        commandBuffer->ReleaseResources();
    for (NodeList& chunks : m_freeChunks) {
        while (Node* node = chunks.RemoveHead()) {
            ZelMemObj* memory = node->chunk.memory;
            ZelDrop(memory);
            ZelFree(Allocator(), node, Scope());
        }
    }
}

// On a line of its own, which the allocator gives only when asked.
ZelCommandPool::Node* ZelCommandPool::NewNode()
{
    void* memory = ZelCalloc(Allocator(), sizeof(Node), alignof(Node), Scope(), ZelAllocAligned);
    return memory ? new (memory) Node{} : nullptr;
}

ZelChunkMemory ZelCommandPool::TakeFirstChunk(ZelBufferManagedType type)
{
    Node* node = m_freeChunks[type].RemoveHead();
    if (!node) return {};
    ZelChunkMemory chunk = node->chunk;
    chunk.poolNode = node;
    return chunk;
}

// Only the head of the list is considered, which keeps this constant in time. The head's node says what it holds, so
// that its memory object is not read.
ZelChunkMemory ZelCommandPool::AllocateMemory(ZelBufferManagedType type, ZelMemObjCreateData& data)
{
    const Node* head = m_freeChunks[type].Head();
    if (head && head->chunk.bytes >= data.size) return TakeFirstChunk(type);
    // With the node that the chunk will need when it comes back, so that a recording that makes no chunk allocates
    // nothing at all.
    Node* node = NewNode();
    if (!node) return {};
    if (ZelMemObj::Create(data) == ZelSuccess) {
        ZelChunkMemory chunk = ZelChunkMemory::Of(data.result);
        chunk.poolNode = node;
        if (chunk.hostAddress) return chunk;
        // Memory that the kernel could not map is of no use to a stream, which the host writes; nor is it kept.
        ZelDrop(data.result);
    }
    ZelFree(Allocator(), node, Scope());
    return {};
}

// The chunk brings its own node back, which is only written here: finding a spare one would read a node that has left
// the caches for each chunk, one after the other, as a reset gives back the chunks of a long recording.
void ZelCommandPool::ReleaseAllocation(ZelBufferManagedType type, const ZelChunkMemory& chunk)
{
    assert(chunk.poolNode);
    auto* node = static_cast<Node*>(chunk.poolNode);
    node->chunk = chunk;

    Node* after = m_freeChunks[type].Tail();
    if (type == ZelBufferManagedTypeAux) {
        while (after && after->chunk.bytes <= chunk.bytes)
            after = after->previous;
    }
    m_freeChunks[type].InsertAfter(after, node);
}
