// A VkEvent: one word that both the host and the GPU read and write. It holds ZelEventSet or ZelEventReset.
#pragma once

#include "device/memory/mem_obj.h"

class ZelEventObj;

struct ZelEventObjCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    ZelEventObj* result = nullptr;
};

class ZelEventObj final : public ZelNonDispatchableObject {
public:
    using CreateData = ZelEventObjCreateData;

    static ZelResult CreateObject(CreateData& data) { return ZelCreateObject<ZelEventObj>(data); }
    static ZelResult Create(CreateData& data) { return CreateObject(data); } // the name that ZelCreate looks for
    explicit ZelEventObj(const CreateData& data);
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    uint64_t GpuAddress() const { return m_memory->GpuAddress(); }

    ZelResult Status() const { return static_cast<ZelResult>(__atomic_load_n(Word(), __ATOMIC_ACQUIRE)); }
    void Set() { __atomic_store_n(Word(), ZelEventSet, __ATOMIC_RELEASE); }
    void Reset() { __atomic_store_n(Word(), ZelEventReset, __ATOMIC_RELEASE); }

private:
    uint32_t* Word() const { return m_memory->HostAddress<uint32_t>(); }

    ZelMemObj* m_memory = nullptr;
};
