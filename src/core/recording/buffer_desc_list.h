// References to stretches of recorded streams, kept in the order in which the top-level stream will call them.
#pragma once

#include "platform/array.h"
#include "platform/iterator.h"

struct ZelBufferDesc;

// A run of consecutive nodes in a ZelBufferDescList. Each node holds a ZelBufferDesc whose base and confirmed size
// are the stretch.
struct ZelOrderedBufferDescriptors {
    ZelLinkedListNode* first = nullptr;
    ZelLinkedListNode* last = nullptr;
    uint32_t count = 0;

    // Each reader has its own iterator, so several threads may walk a finished run at once.
    ZelLinkedListIterator Iterate() const { return {first, last, count}; }
};

// Chunk records that lists no longer hold, kept for the next lists of the same owner, which a recording makes anew
// each time. All come from one allocator node and scope.
class ZelStretchCache {
public:
    ZelStretchCache(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope)
        : m_allocator(allocator), m_scope(scope)
    {
    }
    ~ZelStretchCache() { Release(); }
    ZelStretchCache(const ZelStretchCache&) = delete;
    ZelStretchCache& operator=(const ZelStretchCache&) = delete;

    // Room for a list entry; null without memory.
    void* Take();
    void Give(void* record);

    // Frees what is kept.
    void Release();

private:
    struct Spare {
        Spare* next;
    };

    const ZelAllocatorStack* m_allocator;
    ZelSystemAllocationScope m_scope;
    Spare* m_spares = nullptr;
};

// Owns the nodes of any number of runs, and the chunk records in them; never the chunks' memory. A node and its
// record are one allocation.
class ZelBufferDescList {
public:
    // The allocator node, and the cache of records if there is one, must outlive the list.
    ZelBufferDescList(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope,
                      ZelStretchCache* cache = nullptr)
        : m_allocator(allocator), m_scope(scope), m_cache(cache)
    {
    }
    ~ZelBufferDescList();
    ZelBufferDescList(const ZelBufferDescList&) = delete;
    ZelBufferDescList& operator=(const ZelBufferDescList&) = delete;

    // Ends the run with the words of the chunk that were confirmed after the first `offset`. Null without memory.
    ZelBufferDesc* Append(ZelOrderedBufferDescriptors& run, const ZelBufferDesc& chunk, uint32_t offset);

    void Clear(ZelOrderedBufferDescriptors& run);

private:
    friend class ZelStretchCache;
    struct Entry;
    void FreeEntry(ZelLinkedListNode* node);

    ZelDoublyLinkedChain<ZelLinkedListNode> m_nodes;
    const ZelAllocatorStack* m_allocator;
    ZelSystemAllocationScope m_scope;
    ZelStretchCache* m_cache;
};

// What the subpasses of a workload recorded into one stream.
struct ZelSubpassChunks {
    ZelSubpassChunks(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope,
                     ZelStretchCache* cache = nullptr)
        : list(allocator, scope, cache)
    {
    }

    // Empties every run.
    void Clear();

    ZelArray<ZelOrderedBufferDescriptors> runs; // by subpass
    ZelBufferDescList list;
};
