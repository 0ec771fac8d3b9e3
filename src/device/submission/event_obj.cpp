#include "device/submission/event_obj.h"

ZelEventObj::ZelEventObj(const CreateData& data)
    : ZelNonDispatchableObject(ZelObjectType::Event, data.allocator, data.scope, data.device)
{
}

ZelResult ZelEventObj::Init(const CreateData&)
{
    ZEL_TRY(ZelCreate(m_memory, {.device = Device(),
                                 .allocator = Allocator(),
                                 .scope = Scope(),
                                 .size = sizeof(uint32_t),
                                 .alignment = sizeof(uint32_t),
                                 .flags = ZelMemFlagsShared,
                                 .ownerType = ObjectType()}));
    Reset();
    return ZelSuccess;
}

void ZelEventObj::Destroy(const ZelAllocatorStack* allocator)
{
    ZelDrop(m_memory, allocator);
    ZelNonDispatchableObject::Destroy(allocator);
}
