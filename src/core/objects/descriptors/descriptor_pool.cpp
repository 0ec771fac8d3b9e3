/*
 * Hands out descriptor sets and runs of entries in the chunks of descriptor memory, and takes both
 * back. CreateDescriptorSets takes a node for each set from the free list, the rewind cursor or a
 * new allocation, then binds the layouts. A pool that can free sets tracks entries in usage maps
 * and resets a set as it moves to the free list. Any other pool only advances a cursor through
 * each chunk, and a rewound set keeps its old binding until TakeSet reaches it.
 */
#include "core/objects/descriptors/descriptor_pool.h"

#include "common/scope_exit.h"
#include "core/objects/descriptors/descriptor_set.h"
#include "device/device.h"
#include "device/hw_factory.h"
#include "device/memory/mem_obj.h"
#include "platform/handle.h"

namespace {

ZelDescriptorSet* SetOf(const ZelLightweightDoublyLinkedListNode* node)
{
    return static_cast<ZelDescriptorSet*>(node->data);
}

} // namespace

ZelResult ZelDescriptorPool::Create(CreateData& data)
{
    return ZelInitObject(data.device->Factory()->HwCreateDescriptorPool(data), data);
}

ZelResult ZelDescriptorPool::Init(const CreateData& data)
{
    m_maxSets = data.maxSets;
    m_canFreeSets = data.canFreeSets;
    return HwInit(data);
}

void ZelDescriptorPool::Destroy(const ZelAllocatorStack* allocator)
{
    // Sets go before the chunks, since their runs of entries lie in chunk memory.
    DestroySets(m_usedSets, allocator);
    DestroySets(m_freeSets, allocator);
    for (ZelDescriptorPoolChunkBufferDesc& chunk : m_chunks)
        ZelDrop(chunk.memory, allocator);
    ZelNonDispatchableObject::Destroy(allocator);
}

void ZelDescriptorPool::DestroySets(ZelLightweightDoublyLinkedList& sets, const ZelAllocatorStack* allocator)
{
    while (Node* node = sets.RemoveHead()) {
        SetOf(node)->DecrementRefCount(allocator);
        ZelFree(allocator, node, Scope());
    }
}

ZelResult ZelDescriptorPool::CreateDescriptorSets(std::span<const VkDescriptorSetLayout> layouts, VkDescriptorSet* sets)
{
    Node* firstTaken = nullptr;
    // Runs on each early return. Taken nodes end up next to each other at the end of the used
    // list, or just before the rewind cursor, so the first one is enough to give them all back.
    // Sets that already have a layout are reset on the way to the free list or when they are next
    // taken.
    ScopeExit undo([&] {
        if (firstTaken) GiveBackFrom(firstTaken);
    });

    for (size_t i = 0; i < layouts.size(); i++) {
        sets[i] = VK_NULL_HANDLE;
        if (FromHandle(layouts[i])->IsPushLayout()) continue;

        Node* node = TakeSet();
        if (!node) return ZelErrorOutOfHostMemory;
        if (!firstTaken) firstTaken = node;
        sets[i] = ToHandle<VkDescriptorSet>(SetOf(node));
    }
    // A null entry here belongs to a push-descriptor layout and stays null.
    for (size_t i = 0; i < layouts.size(); i++) {
        if (sets[i]) ZEL_TRY(FromHandle(sets[i])->UpdateDescriptorLayout(FromHandle(layouts[i])));
    }
    undo.Dismiss();
    return ZelSuccess;
}

// A node of the used list with an unbound set, or null when there is no memory.
ZelDescriptorPool::Node* ZelDescriptorPool::TakeSet()
{
    // Sets on the free list were reset when they got there, so they are ready for
    // UpdateDescriptorLayout, which asserts that a set has no layout.
    if (m_canFreeSets && !m_freeSets.IsEmpty()) {
        m_usedSets.Append(m_freeSets.RemoveHead());
        return m_usedSets.Tail();
    }
    if (m_rewindCursor) {
        SetOf(m_rewindCursor)->Reset();
        // Returns the node at the cursor and steps to the next. After the last node the cursor is
        // null, and further sets are appended.
        return std::exchange(m_rewindCursor, m_rewindCursor->next);
    }
    return AppendNewSet();
}

ZelDescriptorPool::Node* ZelDescriptorPool::AppendNewSet()
{
    Node* node = ZelNew(Allocator(), Scope(), Node{});
    if (!node) return nullptr;

    ZelDescriptorSet* set = nullptr;
    if (ZelCreate(set, {.device = Device(), .allocator = Allocator(), .scope = Scope(), .pool = this}) != ZelSuccess) {
        ZelFree(Allocator(), node, Scope());
        return nullptr;
    }
    node->data = set;
    m_usedSets.Append(node);
    return node;
}

void ZelDescriptorPool::MoveToFreeList(Node* node)
{
    m_usedSets.Remove(node);
    SetOf(node)->Reset();
    m_freeSets.Append(node);
}

// Makes the sets from `first` to the end of the used list available again.
void ZelDescriptorPool::GiveBackFrom(Node* first)
{
    if (!m_canFreeSets) {
        // Nothing is reset here, which makes a rewind cheap however many sets there are.
        m_rewindCursor = first;
        return;
    }
    while (first)
        MoveToFreeList(std::exchange(first, first->next));
}

void ZelDescriptorPool::FreeDescriptorSet(ZelDescriptorSet* set)
{
    Node* node = m_usedSets.Search(set);
    if (!node) return;
    // The cursor must stay within the used list, so it steps on before the node leaves.
    if (node == m_rewindCursor) m_rewindCursor = node->next;
    MoveToFreeList(node);
}

void ZelDescriptorPool::Reset()
{
    // Comes before the chunks are refilled: a run given back during a set's reset raises
    // freeEntries, which would then exceed totalEntries.
    GiveBackFrom(m_usedSets.Head());
    for (ZelDescriptorPoolChunkBufferDesc& chunk : m_chunks) {
        chunk.freeEntries = chunk.totalEntries;
        chunk.cursor = 0;
        std::fill(chunk.usageMap.begin(), chunk.usageMap.end(), false);
    }
}

ZelResult ZelDescriptorPool::AllocChunkBuffer(uint32_t index, uint64_t count, uint32_t entrySize, uint32_t alignment,
                                              ZelAllocType type)
{
    if (count == 0) return ZelSuccess;
    // Entries are counted in 32 bits, so a larger count would be cut short below.
    if (count > UINT32_MAX) return ZelErrorOutOfHostMemory;

    ZelDescriptorPoolChunkBufferDesc& chunk = m_chunks[index];
    const ZelMemObjCreateData memory = {
        .device = Device(),
        .allocator = Allocator(),
        .scope = Scope(),
        .size = count * entrySize,
        .alignment = alignment,
        .flags = type == ZelAllocType::Gpu ? ZelMemFlagsGpuReads : ZelMemFlagsHost,
        .ownerType = ObjectType(),
    };
    if (ZelCreate(chunk.memory, memory) != ZelSuccess) return ZelErrorOutOfHostMemory;

    chunk.totalEntries = chunk.freeEntries = static_cast<uint32_t>(count);
    chunk.entrySize = entrySize;
    return m_canFreeSets ? chunk.usageMap.Allocate(Allocator(), Scope(), count) : ZelSuccess;
}

ZelResult ZelDescriptorPool::FindFreeChunk(const ZelDescriptorPoolChunkBufferDesc& chunk, uint32_t start,
                                           uint32_t count, uint32_t& first)
{
    // Needs `count` free entries in a row. With entries 0, 1 and 4 of 8 in use, a run of 3 starts
    // at 5, although 2 and 3 are free.
    const bool* found = std::search_n(chunk.usageMap.begin() + start, chunk.usageMap.end(), count, false);
    if (found == chunk.usageMap.end()) return ZelErrorFragmentedPool;
    first = static_cast<uint32_t>(found - chunk.usageMap.begin());
    return ZelSuccess;
}

ZelResult ZelDescriptorPool::SubAllocChunkBuffer(uint32_t index, uint32_t count,
                                                 ZelDescriptorPoolChunkBufferSubAlloc& run)
{
    assert(count != 0);
    ZelDescriptorPoolChunkBufferDesc& chunk = m_chunks[index];
    // Too few entries in total is told apart from enough entries that do not lie together, which
    // gives ZelErrorFragmentedPool. A chunk that was never allocated has no free entries and stops
    // here, before its null memory is used.
    if (chunk.freeEntries < count) return ZelErrorOutOfPoolMemory;

    uint32_t first = chunk.cursor;
    if (m_canFreeSets) {
        // Searches from the end of the last run, then once more from the start. With 8 entries,
        // the cursor at 6 and a run of 3, the first search fails and the second may find 0 to 2.
        if (FindFreeChunk(chunk, chunk.cursor, count, first) != ZelSuccess) {
            ZEL_TRY(FindFreeChunk(chunk, 0, count, first));
        }
        std::fill_n(&chunk.usageMap[first], count, true);
    } else if (count > chunk.totalEntries - first) {
        return ZelErrorFragmentedPool;
    }
    chunk.cursor = first + count;
    chunk.freeEntries -= count;

    const size_t offset = size_t{first} * chunk.entrySize;
    run = {
        .chunk = index,
        .firstEntry = first,
        .entryCount = count,
        .hostAddress = chunk.memory->HostAddress() + offset,
        .gpuAddress = chunk.memory->GpuAddress() + offset,
        .byteSize = size_t{count} * chunk.entrySize,
    };
    return ZelSuccess;
}

void ZelDescriptorPool::FreeChunkBufferSubAlloc(const ZelDescriptorPoolChunkBufferSubAlloc& run)
{
    ZelDescriptorPoolChunkBufferDesc& chunk = m_chunks[run.chunk];
    // Without a usage map, entries come back only when the whole pool is reset. A set reset late,
    // after such a rewind, must not add its old run to freeEntries again.
    if (chunk.usageMap.empty()) return;
    std::fill_n(&chunk.usageMap[run.firstEntry], run.entryCount, false);
    chunk.freeEntries += run.entryCount;
}
