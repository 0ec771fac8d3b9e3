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

// Owns the nodes of any number of runs, and the chunk records in them; never the chunks' memory.
class ZelBufferDescList {
public:
    // The allocator node must outlive the list.
    ZelBufferDescList(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope)
        : m_nodes(allocator, scope), m_allocator(allocator), m_scope(scope)
    {
    }
    ~ZelBufferDescList();

    // Ends the run with the words of the chunk that were confirmed after the first `offset`. Null without memory.
    ZelBufferDesc* Append(ZelOrderedBufferDescriptors& run, const ZelBufferDesc& chunk, uint32_t offset);

    void Clear(ZelOrderedBufferDescriptors& run);

private:
    ZelLinkedList m_nodes;
    const ZelAllocatorStack* m_allocator;
    ZelSystemAllocationScope m_scope;
};

// What the subpasses of a workload recorded into one stream.
struct ZelSubpassChunks {
    ZelSubpassChunks(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope) : list(allocator, scope) {}

    ZelArray<ZelOrderedBufferDescriptors> runs; // by subpass
    ZelBufferDescList list;
};
