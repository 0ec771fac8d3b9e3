// A growing command or data stream: a chain of GPU-visible chunks. A reservation never straddles two of them.
#pragma once

#include "common/pm4.h"
#include "device/memory/buffer_managed_type.h"
#include "device/memory/mem_obj.h"
#include "platform/lightweight_list.h"
#include "platform/object.h"

#include <array>
#include <cstddef>
#include <cstdint>

class ZelManagedBuf;

// The host processor's cache line, by which the streams and the command pool lay out what they touch often.
inline constexpr uint64_t ZelCacheLineBytes = 64;

// Asks for the line that holds `address`, to be written. Only a hint: it never faults, whatever the address.
// GCC takes a function that does no more than prefetch for one without effect, and may drop a call of it that it
// has not inlined yet: so every call on a reservation's way to this one is always inlined.
[[gnu::always_inline]] inline void ZelPrefetchForWriting(uintptr_t address)
{
#if defined(__x86_64__)
    // __builtin_prefetch only reads without -mprfchw.
    asm volatile("prefetchw %0" ::"m"(*reinterpret_cast<const std::byte*>(address)));
#else
    __builtin_prefetch(reinterpret_cast<const void*>(address), 1);
#endif
}

// Words of a chunk that the backend fills in later, once it knows what belongs there.
struct ZelPatchPoint {
    uint32_t offset = 0; // words from the chunk's host address
    uint32_t size = 0;   // words
    uint32_t kind = 0;
    std::array<uint32_t, 64> payload = {};
};

// One chunk of a stream; or, as a copy, a piece of one. All counts are in words.
struct ZelBufferDesc {
    ZelMemObj* memory = nullptr;
    uint32_t* hostAddress = nullptr;
    uint64_t gpuAddress = 0;
    uint32_t size = 0;
    uint32_t base = 0; // what lies before it has been handed to an indirect buffer; the next three count from here
    uint32_t used = 0;
    uint32_t confirmed = 0;
    uint32_t stretchStart = 0; // `confirmed` when the stream's current stretch began in this chunk
    bool unconfirmed = false;
    bool counted = false;                      // among the stream's non-empty chunks
    ZelLightweightLinkedList patchPoints = {}; // ZelPatchPoint, newest first

    uint32_t Room() const { return size - base - used; }
    uint64_t BaseGpuAddress() const { return gpuAddress + uint64_t{base} * sizeof(uint32_t); }
    std::span<uint32_t> ConfirmedWords() const { return {hostAddress + base, confirmed}; }

    ZelBufferDesc WithoutPatchPoints() const
    {
        ZelBufferDesc copy = *this;
        copy.patchPoints = {};
        return copy;
    }
};

// A chunk's memory with what a stream's record of it needs, which a pool keeps beside each chunk that it holds: a
// chunk taken again is then recorded without a look at its memory object, which has long left the caches.
struct ZelChunkMemory {
    ZelMemObj* memory = nullptr;
    uint32_t* hostAddress = nullptr;
    uint64_t gpuAddress = 0;
    uint64_t bytes = 0;
    void* poolNode = nullptr; // where the pool that lent the chunk keeps it again when it comes back

    static ZelChunkMemory Of(ZelMemObj* memory)
    {
        return {.memory = memory,
                .hostAddress = memory->HostAddress<uint32_t>(),
                .gpuAddress = memory->GpuAddress(),
                .bytes = memory->Size()};
    }
};

// Lends chunks to streams and takes them back, as a command pool does.
class ZelChunkPool {
public:
    // Mapped memory of at least the size in the record, or a null memory object.
    virtual ZelChunkMemory AllocateMemory(ZelBufferManagedType type, ZelMemObjCreateData& data) = 0;
    // What AllocateMemory handed out, as it was handed out, with the poolNode that it was given.
    virtual void ReleaseAllocation(ZelBufferManagedType type, const ZelChunkMemory& chunk) = 0;

protected:
    ~ZelChunkPool() = default;
};

// Reserved words, which must be filled exactly. When there was no memory for them it discards what is written,
// and its addresses are null.
class ZelReservation : public Pm4ExactWriter {
public:
    ZelReservation(uint32_t* words, uint32_t count, uint64_t gpuAddress)
        : Pm4ExactWriter(words, count), m_gpuAddress(gpuAddress)
    {
    }

    // Of the first word.
    uint64_t GpuAddress() const { return m_gpuAddress; }

private:
    uint64_t m_gpuAddress;
};

struct ZelManagedBufCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    ZelBufferManagedType type = ZelBufferManagedTypeBinning;
    uint32_t chunkWords = 0;
    uint32_t addressAlignment = 0; // of a chunk, in bytes
    uint32_t fetchAlignment = 1;   // of a reservation, in words; a power of two
    bool allocateOnFirstUse = false;
    ZelChunkPool* pool = nullptr; // null: the stream makes its own chunks
    ZelManagedBuf* result = nullptr;
};

// Writers need not check for lack of memory: they write through Reserve, the stream remembers its first failure, and
// its owner asks for Status before it lets the GPU see the stream.
class ZelManagedBuf final : public ZelObject {
public:
    using CreateData = ZelManagedBufCreateData;

    static ZelResult Create(CreateData& data);
    explicit ZelManagedBuf(const CreateData& data) : ZelObject(ZelObjectType::Internal, data.allocator, data.scope) {}
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    ZelBufferManagedType Type() const { return m_type; }
    uint32_t ChunkWords() const { return m_chunkWords; }

    // The first failure since the last reset.
    ZelResult Status() const { return m_status; }

    [[gnu::always_inline]] ZelReservation Reserve(uint32_t words)
    {
        uint32_t* space = Claim(words);
        return {space, words, space ? GpuAddressOf(space) : 0};
    }

    // The bare form of Reserve, for code that hands the space on and has a failure path of its own: null means that
    // there is no memory.
    [[nodiscard]] uint32_t* GetSpace(uint32_t words)
    {
        uint32_t* space = Claim(words);
        m_reserved = reinterpret_cast<uintptr_t>(space);
        return space;
    }

    // For writers that keep a path without calls: GetSpace when the open chunk has the room, and otherwise null
    // with nothing changed.
    [[nodiscard]] uint32_t* GetSpaceInOpenChunk(uint32_t words);

    // Reservations of these sizes, one after the other, where as many calls of GetSpace would place them, when the
    // open chunk has more room than they take together; otherwise false with nothing changed. (Each then ends before
    // the sum does, so each of those calls would have found room in the open chunk after the ones before it: none
    // would have started a new chunk, and each would have started where the one before it ended, rounded as here.)
    template <size_t Count>
    [[nodiscard]] bool GetSpacesInOpenChunk(const std::array<uint32_t, Count>& words,
                                            std::array<uint32_t*, Count>& spaces);

    // Of words in the open chunk.
    uint64_t GpuAddressOf(const uint32_t* words) const { return reinterpret_cast<uintptr_t>(words) + m_hostToGpu; }

    // Of the latest GetSpace, when that succeeded, until the current chunk changes. Only GetSpace keeps it: the other
    // ways to reserve leave it as it was, and their callers ask GpuAddressOf the space, which says the same.
    uint64_t ReservedGpuAddress() const { return m_reserved + m_hostToGpu; }

    // `location` lies in the latest reservation. A payload is cut to the size of ZelPatchPoint's.
    ZelResult AddPatchPoint(const uint32_t* location, uint32_t kind, uint32_t words,
                            std::span<const std::byte> payload = {});

    // Everything reserved so far has been written.
    void ConfirmEntries();
    void NotifyFlush() {}

    // The chain, whose nodes hold ZelBufferDesc. What hands out records first brings the open chunk's `used` up to
    // date. That writes only while a chunk is open: a stream with nothing reserved since it was last confirmed, as the
    // device's own, can be read by several threads at once.
    const ZelLightweightLinkedList& GetChainBufDescList() const
    {
        UpdateUsed();
        return m_chain;
    }
    uint32_t GetChainSize() const { return m_chain.Count(); }
    uint32_t NonEmptyChunkCount() const { return m_nonEmptyChunkCount; }
    const ZelLightweightNode* FirstPendingNode() const
    {
        UpdateUsed();
        return m_firstPendingNode;
    }

    // A stretch is what has been reserved since the last EndStretch; null when that is nothing.
    const ZelLightweightNode* StretchStartNode() const
    {
        UpdateUsed();
        return m_stretchStartNode;
    }
    void EndStretch()
    {
        m_stretchStartNode = nullptr;
        CloseChunk();
    }

    // After DropCurrentChunk the next reservation starts a new chunk.
    const ZelBufferDesc* CurrentChunk() const
    {
        UpdateUsed();
        return m_current;
    }
    void DropCurrentChunk()
    {
        CloseChunk();
        m_current = nullptr;
    }

    // Appends a chunk that holds at least this many words, and makes it the current one.
    ZelResult AllocateMemory(uint64_t words);

    // Gives back every chunk and forgets any failure. ResetBuffers then starts again with one empty chunk.
    void DestroyBufDescList(const ZelAllocatorStack* allocator);
    ZelResult ResetBuffers(const ZelAllocatorStack* allocator);

private:
    // GetSpace without a record of the reservation.
    [[nodiscard]] uint32_t* Claim(uint32_t words);
    uint64_t RoundedBytes(uint32_t words) const { return ((words + m_fetchMask) & m_fetchKeep) * sizeof(uint32_t); }
    [[gnu::cold]] bool OpenChunk(uint64_t words);
    // A recording writes several streams at once, each a few words at a time. When a line that has left the caches
    // is first asked for by the store that writes it, every store behind that one waits, and the lines that they
    // write are not asked for meanwhile; so each reservation asks for the line a little past its end, which the
    // stream will write soon, four lines on. (From its start, or nearer or further, measured slower at 100,000 draws.)
    static constexpr uintptr_t BytesToPrefetchAhead = 256;
    [[gnu::always_inline]] void PrefetchAhead() const { ZelPrefetchForWriting(m_next + BytesToPrefetchAhead); }
    // While a chunk is open only the cursor moves; its record learns how far when it closes or is handed out.
    void UpdateUsed() const
    {
        if (m_next != 0)
            m_current->used = static_cast<uint32_t>((m_next - reinterpret_cast<uintptr_t>(m_current->hostAddress)) /
                                                    sizeof(uint32_t)) -
                              m_current->base;
    }
    void CloseChunk()
    {
        UpdateUsed();
        m_next = m_end = 0;
    }
    ZelResult Fail(ZelResult result);
    // Tells the node appended this many places before the new one where the new one is; see managed_buf.cpp.
    static constexpr uint32_t NodesToNameAhead = 16;
    void NameAhead(ZelLightweightNode* appended);
    ZelResult AcquireChunkMemory(uint64_t words, ZelChunkMemory& chunk);
    void ReleaseChunkMemory(const ZelChunkMemory& chunk, const ZelAllocatorStack* allocator);

    // Together, as every reservation reads them. The current chunk's free space as host addresses, while the chunk is
    // open: known to be unconfirmed and part of a stretch. Otherwise both are 0, so that one comparison decides
    // whether a reservation has more to do.
    uintptr_t m_next = 0;
    uintptr_t m_end = 0;
    uint64_t m_fetchMask = 0;
    uint64_t m_fetchKeep = ~uint64_t{0}; // ~m_fetchMask, kept so that rounding a reservation loads what it needs
    uint64_t m_hostToGpu = 0;            // turns such an address into the GPU's

    ZelBufferDesc* m_current = nullptr; // the chain's last, or null
    uintptr_t m_reserved = 0;           // where the latest GetSpace starts

    const ZelLightweightNode* m_firstPendingNode = nullptr;
    const ZelLightweightNode* m_stretchStartNode = nullptr;
    ZelLightweightLinkedList m_chain;
    // The latest nodes of the chain, by place modulo their count. Stale after a reset: each slot is written again
    // before it is read, since the chain grows from empty.
    std::array<ZelLightweightNode*, NodesToNameAhead> m_latestNodes = {};
    uint32_t m_nonEmptyChunkCount = 0;
    ZelResult m_status = ZelSuccess;

    ZelDevice* m_device = nullptr;
    ZelChunkPool* m_pool = nullptr;
    ZelBufferManagedType m_type = ZelBufferManagedTypeBinning;
    uint32_t m_chunkWords = 0;

    // Of every chunk, made once: each chunk sets only its size.
    ZelMemObjCreateData m_chunkCreateData;

    // Nodes, with their records, kept for the next recording.
    ZelLightweightLinkedList m_spareChunkNodes;
    ZelLightweightLinkedList m_sparePatchNodes;
};

[[gnu::always_inline]] inline uint32_t* ZelManagedBuf::Claim(uint32_t words)
{
    const uint64_t bytes = RoundedBytes(words);
    if (m_next + bytes >= m_end) [[unlikely]] {
        if (!OpenChunk(bytes / sizeof(uint32_t))) return nullptr;
    }

    // Spares each writer its own test for a failure.
    auto* space = reinterpret_cast<uint32_t*>(std::exchange(m_next, m_next + bytes));
    if (!space) __builtin_unreachable();
    PrefetchAhead();
    return space;
}

[[gnu::always_inline]] inline uint32_t* ZelManagedBuf::GetSpaceInOpenChunk(uint32_t words)
{
    const uint64_t bytes = RoundedBytes(words);
    if (m_next + bytes >= m_end) return nullptr;

    // An open chunk has an address, so null means only that there was no room.
    auto* space = reinterpret_cast<uint32_t*>(std::exchange(m_next, m_next + bytes));
    if (!space) __builtin_unreachable();
    PrefetchAhead();
    return space;
}

template <size_t Count>
[[gnu::always_inline]] inline bool ZelManagedBuf::GetSpacesInOpenChunk(const std::array<uint32_t, Count>& words,
                                                                       std::array<uint32_t*, Count>& spaces)
{
    std::array<uint64_t, Count> offsets; // in bytes, from the cursor
    uint64_t bytes = 0;
#pragma GCC unroll 8
    for (size_t index = 0; index < Count; index++) {
        offsets[index] = bytes;
        bytes += RoundedBytes(words[index]);
    }
    if (m_next + bytes >= m_end) return false;

    auto* first = reinterpret_cast<std::byte*>(std::exchange(m_next, m_next + bytes));
    if (!first) __builtin_unreachable(); // nor, then, are the others null
    PrefetchAhead();
#pragma GCC unroll 8
    for (size_t index = 0; index < Count; index++)
        spaces[index] = reinterpret_cast<uint32_t*>(first + offsets[index]);
    return true;
}

// Hands out the words of a fixed buffer.
class ZelBufValidator {
public:
    explicit ZelBufValidator(std::span<uint32_t> words) : m_words(words) {}

    uint32_t Used() const { return m_used; }

    // Null when they do not fit.
    [[nodiscard]] uint32_t* GetSpace(uint32_t words)
    {
        if (m_words.size() - m_used < words) return nullptr;
        return m_words.data() + std::exchange(m_used, m_used + words);
    }

private:
    std::span<uint32_t> m_words;
    uint32_t m_used = 0;
};
