#include "core/recording/query.h"

#include "device/device.h"
#include "device/hw_factory.h"

ZelResult ZelQuery::Create(CreateData& data)
{
    return ZelInitObject(data.device->Factory()->HwCreateQuery(data), data);
}

void ZelQuery::Destroy(const ZelAllocatorStack* allocator)
{
    HwDestroy(allocator);
    ZelObject::Destroy(allocator);
}
