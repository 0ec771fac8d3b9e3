// The submit list: the top-level indirect buffers of one issue, and the second-level ones that they call.
#pragma once

#include "device/memory/managed_buf.h"
#include "platform/array.h"
#include "platform/linked_list.h"

#include <krn.h>

class ZelChainedIb1Descriptors;

struct ZelSubmitEntry {
    krn_ibdesc ib = {};
    const uint32_t* hostAddress = nullptr;
};

struct ZelChainedIb1DescriptorsCreateData {
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    ZelChainedIb1Descriptors* result = nullptr;
};

class ZelChainedIb1Descriptors final : public ZelObject {
public:
    using CreateData = ZelChainedIb1DescriptorsCreateData;

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelChainedIb1Descriptors>(data); }
    explicit ZelChainedIb1Descriptors(const CreateData& data);
    ZelResult Init(const CreateData&) { return ZelSuccess; }

    // One for each chunk of the chain. Chunks without confirmed words leave zeroed entries at the end.
    std::span<const ZelSubmitEntry> Entries() const { return std::span(m_entries.begin(), m_count); }

    // ZelBufferDesc copies. Only the command dump reads them.
    const ZelLinkedList& Ib2List() const { return m_ib2List; }

    // Builds the table from a stream's chain, and consumes the confirmed words of its chunks.
    ZelResult AddChainedIb1Descs(const ZelLightweightLinkedList& chunks);
    ZelResult AddIb2Desc(const ZelBufferDesc& desc);

    // Reset empties the table but keeps its memory for the next one; ReleaseMemory frees that memory, unless it still
    // holds a table.
    void Reset();
    void ReleaseMemory()
    {
        if (m_count == 0) m_entries.Reset();
    }

private:
    ~ZelChainedIb1Descriptors() override { Reset(); }

    void InitSubmitDesc(const ZelLightweightLinkedList& chunks);

    ZelArray<ZelSubmitEntry> m_entries; // its first m_count are the table
    size_t m_count = 0;
    ZelLinkedList m_ib2List;
};
