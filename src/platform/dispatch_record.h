// Makes and frees the record that a dispatchable handle points at.
#pragma once

#include "platform/object.h"

inline ZelResult ZelCreateDispatchRecord(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope,
                                         ZelDispatchableObject* object, ZelDispatchRecord*& record)
{
    void* memory = ZelCalloc(allocator, sizeof(ZelDispatchRecord), alignof(ZelDispatchRecord), scope, ZelAllocZero);
    if (!memory) return ZelErrorOutOfHostMemory;
    record = new (memory) ZelDispatchRecord{.object = object};
    return ZelSuccess;
}

inline void ZelDestroyDispatchRecord(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope,
                                     ZelDispatchRecord* record)
{
    ZelFree(allocator, record, scope);
}
