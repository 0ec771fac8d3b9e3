#include "core/recording/command_pool.h"

#include "core/recording/command_buffer.h"
#include "device/memory/mem_obj.h"

namespace {

uint64_t ChunkSize(const ZelLightweightDoublyLinkedListNode* node)
{
    return static_cast<const ZelMemObj*>(node->data)->Size();
}

} // namespace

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
    for (uint32_t type = 0; type < ZelBufferManagedTypeCount; type++) {
        while (ZelMemObj* memory = TakeFirstChunk(static_cast<ZelBufferManagedType>(type)))
            ZelDrop(memory);
    }
    FreeSpareNodes();
}

void ZelCommandPool::FreeSpareNodes()
{
    while (Node* node = m_spareNodes.RemoveHead())
        ZelFree(Allocator(), node, Scope());
}

ZelMemObj* ZelCommandPool::TakeFirstChunk(ZelBufferManagedType type)
{
    Node* node = m_freeChunks[type].RemoveHead();
    if (!node) return nullptr;
    auto* memory = ZelLightweightDoublyLinkedList::GetData<ZelMemObj>(node);
    m_spareNodes.Prepend(node);
    return memory;
}

// Only the head of the list is considered, which keeps this constant in time.
ZelMemObj* ZelCommandPool::AllocateMemory(ZelBufferManagedType type, ZelMemObjCreateData& data)
{
    const Node* head = m_freeChunks[type].Head();
    if (head && ChunkSize(head) >= data.size) return TakeFirstChunk(type);
    // With the node that the chunk will need when it comes back, so that a recording that makes no chunk allocates
    // nothing at all.
    Node* node = ZelNew(Allocator(), Scope(), Node{});
    if (!node) return nullptr;
    m_spareNodes.Prepend(node);
    return ZelMemObj::Create(data) == ZelSuccess ? data.result : nullptr;
}

void ZelCommandPool::ReleaseAllocation(ZelBufferManagedType type, ZelMemObj* memory)
{
    Node* node = m_spareNodes.RemoveHead();
    if (!node) node = ZelNew(Allocator(), Scope(), Node{});
    if (!node) return ZelDrop(memory);
    node->data = memory;

    Node* after = m_freeChunks[type].Tail();
    if (type == ZelBufferManagedTypeAux) {
        while (after && ChunkSize(after) <= memory->Size())
            after = after->previous;
    }
    m_freeChunks[type].InsertAfter(after, node);
}
