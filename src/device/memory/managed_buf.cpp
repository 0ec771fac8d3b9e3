#include "device/memory/managed_buf.h"

namespace {

constexpr ZelMemoryFlags ChunkMemoryFlags = {.kind = ZelMemKind::Gpu, .internal = true, .hostVisible = true};

// A stream takes a chunk when it needs room at once, and a reused chunk has long left the caches by then: without help,
// its first stores wait for their lines one after another, and every store behind them waits too. Asking for the first
// lines at once, to be written, lets them come together; the processor's own prefetching carries on from there.
// (Asking for the whole chunk, or for a line of each of its pages, measured slower.)
constexpr uint64_t ChunkBytesToPrefetch = 2048;

// Asks for every line that the bytes from `start` on touch, to be written, in one straight run of prefetches: this
// comes with every chunk, and with every node that a walk of the chain passes. The bytes need not start a line, so
// the last one is asked for on its own.
template <uint64_t Bytes>
void PrefetchBytesForWriting(uintptr_t start)
{
    static_assert(Bytes > 0 && Bytes <= 32 * ZelCacheLineBytes, "the loop below is unrolled in full");
#pragma GCC unroll 32
    for (uint64_t offset = 0; offset < Bytes; offset += ZelCacheLineBytes)
        ZelPrefetchForWriting(start + offset);
    ZelPrefetchForWriting(start + Bytes - 1);
}

// A chunk smaller than ChunkBytesToPrefetch, which only some settings make, goes without; the caller checks.
void PrefetchChunkStart(const uint32_t* start)
{
    PrefetchBytesForWriting<ChunkBytesToPrefetch>(reinterpret_cast<uintptr_t>(start));
}

// A node and the record that it holds are one allocation, which starts with the node.
template <typename Record>
struct NodeWithRecord {
    ZelLightweightNode node;
    Record record;
};

// A chunk's entry also names the node that stands some places after it in the chain, so that a walk of the chain asks
// for that node while it is still at this one: when a subpass confirms the chunks, or a reset gives them back, their
// records have long left the caches, and the walk would otherwise wait for each node before it could read the next.
// It keeps the pool's node of the chunk too, which goes back with the chunk.
template <>
struct NodeWithRecord<ZelBufferDesc> {
    ZelLightweightNode node;
    const ZelLightweightNode* ahead = nullptr;
    void* poolNode = nullptr; // of the chunk's memory
    ZelBufferDesc record;
};

using ChunkEntry = NodeWithRecord<ZelBufferDesc>;

const ChunkEntry& ChunkEntryOf(const ZelLightweightNode* node) { return *reinterpret_cast<const ChunkEntry*>(node); }
ChunkEntry& ChunkEntryOf(ZelLightweightNode* node) { return *reinterpret_cast<ChunkEntry*>(node); }

// Only a hint: a prefetch never faults. A walk finds each named node still in the chain; a spare node keeps a stale
// name, but is never walked.
void PrefetchNodeAhead(const ZelLightweightNode* node)
{
    if (const ZelLightweightNode* ahead = ChunkEntryOf(node).ahead)
        PrefetchBytesForWriting<sizeof(ChunkEntry)>(reinterpret_cast<uintptr_t>(ahead));
}

template <typename Record>
ZelLightweightNode* TakeNode(const ZelObject& owner, ZelLightweightLinkedList& spares, const Record& record)
{
    using Entry = NodeWithRecord<Record>;
    void* memory = spares.RemoveHead();
    if (!memory) memory = ZelCalloc(owner.Allocator(), sizeof(Entry), alignof(Entry), owner.Scope(), ZelAllocInternal);
    if (!memory) return nullptr;

    auto* entry = new (memory) Entry{.node = {}, .record = record};
    entry->node.data = &entry->record;
    return &entry->node;
}

// As the pool handed it out.
ZelChunkMemory MemoryOf(const ChunkEntry& entry)
{
    const ZelBufferDesc& chunk = entry.record;
    return {.memory = chunk.memory,
            .hostAddress = chunk.hostAddress,
            .gpuAddress = chunk.gpuAddress,
            .bytes = uint64_t{chunk.size} * sizeof(uint32_t),
            .poolNode = entry.poolNode};
}

template <typename Record>
void FreeNodes(ZelLightweightLinkedList& nodes, const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope)
{
    while (ZelLightweightNode* node = nodes.RemoveHead())
        ZelFree(allocator, node, scope, sizeof(NodeWithRecord<Record>), ZelAllocInternal);
}

} // namespace

ZelResult ZelManagedBuf::Create(CreateData& data)
{
    return ZelInitObject(ZelConstruct<ZelManagedBuf>(data, ZelAllocInternal), data);
}

ZelResult ZelManagedBuf::Init(const CreateData& data)
{
    assert(data.chunkWords != 0);
    m_device = data.device;
    m_pool = data.pool;
    m_type = data.type;
    m_chunkWords = data.chunkWords;
    m_chunkCreateData = {.device = data.device,
                         .allocator = Allocator(),
                         .scope = ZelScopeDevice,
                         .alignment = data.addressAlignment,
                         .flags = ChunkMemoryFlags,
                         .ownerType = ZelObjectType::CommandBuffer};

    // The alignment comes from a setting, and a mask with holes would round some reservations down.
    m_fetchMask = std::bit_ceil(uint64_t{data.fetchAlignment}) - 1;
    m_fetchKeep = ~m_fetchMask;

    return data.allocateOnFirstUse ? ZelSuccess : AllocateMemory(m_chunkWords);
}

void ZelManagedBuf::Destroy(const ZelAllocatorStack* allocator)
{
    DestroyBufDescList(allocator);
    FreeNodes<ZelBufferDesc>(m_spareChunkNodes, allocator, Scope());
    FreeNodes<ZelPatchPoint>(m_sparePatchNodes, allocator, Scope());
    DestructAndFree(allocator, sizeof(*this), ZelAllocInternal);
}

ZelResult ZelManagedBuf::Fail(ZelResult result)
{
    if (m_status == ZelSuccess) m_status = result;
    return result;
}

// All that a reservation needs only now and then: a chunk with room, and the marks that words are being added to it.
bool ZelManagedBuf::OpenChunk(uint64_t words)
{
    CloseChunk(); // when it is open, the chunk's record must know its room
    if ((!m_current || m_current->Room() < words) && AllocateMemory(words) != ZelSuccess) return false;

    ZelBufferDesc& chunk = *m_current;
    m_next = reinterpret_cast<uintptr_t>(chunk.hostAddress + chunk.base + chunk.used);
    m_end = reinterpret_cast<uintptr_t>(chunk.hostAddress + chunk.size);
    m_hostToGpu = chunk.gpuAddress - reinterpret_cast<uintptr_t>(chunk.hostAddress);

    chunk.unconfirmed = true;
    if (!m_firstPendingNode) m_firstPendingNode = m_chain.Tail();
    if (!m_stretchStartNode) {
        m_stretchStartNode = m_chain.Tail();
        chunk.stretchStart = chunk.confirmed;
    }
    return true;
}

ZelResult ZelManagedBuf::AllocateMemory(uint64_t words)
{
    ZelChunkMemory memory;
    const ZelResult result = AcquireChunkMemory(AlignUp(std::max<uint64_t>(words, 1), m_chunkWords), memory);
    if (result != ZelSuccess) return Fail(result);

    const ZelBufferDesc chunk = {.memory = memory.memory,
                                 .hostAddress = memory.hostAddress,
                                 .gpuAddress = memory.gpuAddress,
                                 .size = static_cast<uint32_t>(memory.bytes / sizeof(uint32_t))};
    ZelLightweightNode* node = TakeNode(*this, m_spareChunkNodes, chunk);
    if (!node) {
        ReleaseChunkMemory(memory, Allocator());
        return Fail(ZelErrorOutOfHostMemory);
    }

    ChunkEntryOf(node).poolNode = memory.poolNode;
    CloseChunk();
    m_chain.Append(node);
    NameAhead(node);
    m_current = m_chain.GetData<ZelBufferDesc>(node);
    if (chunk.size * sizeof(uint32_t) >= ChunkBytesToPrefetch) // every chunk is mapped
        PrefetchChunkStart(chunk.hostAddress);
    return ZelSuccess;
}

void ZelManagedBuf::NameAhead(ZelLightweightNode* appended)
{
    const uint32_t place = m_chain.Count() - 1;
    ZelLightweightNode*& latest = m_latestNodes[place % NodesToNameAhead];
    if (place >= NodesToNameAhead) ChunkEntryOf(latest).ahead = appended;
    latest = appended;
}

ZelResult ZelManagedBuf::AcquireChunkMemory(uint64_t words, ZelChunkMemory& chunk)
{
    m_chunkCreateData.size = words * sizeof(uint32_t);
    if (m_pool) {
        chunk = m_pool->AllocateMemory(m_type, m_chunkCreateData);
        if (!chunk.memory) return ZelErrorOutOfHostMemory;
        assert(chunk.hostAddress); // a pool lends mapped memory only
        return ZelSuccess;
    }
    ZelMemObj* memory = nullptr;
    ZEL_TRY(ZelCreate(memory, m_chunkCreateData));
    chunk = ZelChunkMemory::Of(memory);
    // Memory that the kernel could not map is of no use to a stream, which the host writes.
    if (chunk.hostAddress != nullptr) return ZelSuccess;
    ZelDrop(chunk.memory);
    return ZelErrorOutOfHostMemory;
}

void ZelManagedBuf::ReleaseChunkMemory(const ZelChunkMemory& chunk, const ZelAllocatorStack* allocator)
{
    if (m_pool) {
        m_pool->ReleaseAllocation(m_type, chunk);
    } else {
        chunk.memory->DecrementRefCount(allocator);
    }
}

ZelResult ZelManagedBuf::AddPatchPoint(const uint32_t* location, uint32_t kind, uint32_t words,
                                       std::span<const std::byte> payload)
{
    if (!location) return Fail(ZelErrorOutOfHostMemory); // the reservation failed

    ZelPatchPoint point = {
        .offset = static_cast<uint32_t>(location - m_current->hostAddress), .size = words, .kind = kind};
    const std::span<std::byte> room = std::as_writable_bytes(std::span(point.payload));
    std::copy_n(payload.begin(), std::min(payload.size(), room.size()), room.begin());

    ZelLightweightNode* node = TakeNode(*this, m_sparePatchNodes, point);
    if (!node) return Fail(ZelErrorOutOfHostMemory);
    m_current->patchPoints.Prepend(node);
    return ZelSuccess;
}

void ZelManagedBuf::ConfirmEntries()
{
    CloseChunk();
    for (const ZelLightweightNode* node = m_firstPendingNode; node; node = node->next) {
        PrefetchNodeAhead(node);
        ZelBufferDesc* chunk = m_chain.GetData<ZelBufferDesc>(node);
        chunk->confirmed = chunk->used;
        chunk->unconfirmed = false;
        if (!std::exchange(chunk->counted, true)) m_nonEmptyChunkCount++;
    }
    m_firstPendingNode = nullptr;
}

void ZelManagedBuf::DestroyBufDescList(const ZelAllocatorStack* allocator)
{
    DropCurrentChunk();
    while (ZelLightweightNode* node = m_chain.RemoveHead()) {
        PrefetchNodeAhead(node);
        ZelBufferDesc* chunk = m_chain.GetData<ZelBufferDesc>(node);
        ReleaseChunkMemory(MemoryOf(ChunkEntryOf(node)), allocator);
        while (ZelLightweightNode* patchNode = chunk->patchPoints.RemoveHead())
            m_sparePatchNodes.Append(patchNode);
        m_spareChunkNodes.Append(node);
    }

    m_firstPendingNode = nullptr;
    m_stretchStartNode = nullptr;
    m_nonEmptyChunkCount = 0;
    m_status = ZelSuccess;
}

ZelResult ZelManagedBuf::ResetBuffers(const ZelAllocatorStack* allocator)
{
    DestroyBufDescList(allocator);
    return AllocateMemory(m_chunkWords);
}
