// A resource's GPU address, inline for the commands that take one each time they are recorded. It reads the memory
// object, whose header brings in the kernel's; resource.h leaves both out, so its many users do not see them.
#pragma once

#include "core/objects/resources/resource.h"
#include "device/memory/mem_obj.h"

// 0 without memory; else the memory's address (0 for the kinds that have none) plus the bind offset and `offset`.
inline uint64_t ResourceGpuAddress(const ZelResource& resource, uint64_t offset = 0, uint32_t binding = 0)
{
    const ZelMemObj* memory = resource.MemObj(binding);
    return memory ? memory->GpuAddress() + resource.MemOffset(binding) + offset : 0;
}
