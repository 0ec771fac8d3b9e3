// Makes and frees the record that a dispatchable handle points at.
#pragma once

#include "platform/object.h"

// The record only points at the object and does not own it. On failure the out parameter is
// overwritten with null.
inline ZelResult ZelCreateDispatchRecord(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope,
                                         ZelDispatchableObject* object, ZelDispatchRecord*& record)
{
    record = ZelNew(allocator, scope, ZelDispatchRecord{.object = object});
    return record ? ZelSuccess : ZelErrorOutOfHostMemory;
}

// Pass the allocator and scope used at creation, as they choose who frees the block. A null record
// is ignored.
inline void ZelDestroyDispatchRecord(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope,
                                     ZelDispatchRecord* record)
{
    ZelFree(allocator, record, scope);
}
