// What a device keeps for reuse by any thread: blit libraries, freed memory, and its own pipeline cache.
#include "device/device.h"

#include "core/objects/pipelines/pipeline_cache.h"
#include "core/recording/blit/blt_lib.h"
#include "device/memory/mem_obj.h"
#include "platform/debug_output.h"

#include <tuple>

ZelResult ZelDevice::AddBltLib(ZelLightweightDoublyLinkedList& list)
{
    ZelBltLib* bltLib = nullptr;
    ZEL_TRY(ZelCreate(bltLib, {.device = this, .allocator = Allocator(), .scope = Scope()}));

    BltLibNode* node = ZelNew(Allocator(), Scope(), BltLibNode{.data = bltLib});
    if (!node) {
        ZelDrop(bltLib);
        return ZelErrorOutOfHostMemory;
    }
    list.Append(node);
    return ZelSuccess;
}

ZelResult ZelDevice::GetBltLibPoolNode(BltLibNode*& node)
{
    const ZelLockGuard lock(m_bltLibPoolMutex);
    if (BltLibNode* spare = m_freeBltLibs.RemoveHead()) {
        m_bltLibsInUse.Append(spare);
    } else {
        ZEL_TRY(AddBltLib(m_bltLibsInUse));
        ZEL_PERF_MSG("Bltlib pool grows to %d\n", m_bltLibsInUse.Count());
    }
    node = m_bltLibsInUse.Tail();
    return ZelSuccess;
}

void ZelDevice::ReturnBltLibPoolNode(BltLibNode* node)
{
    const ZelLockGuard lock(m_bltLibPoolMutex);
    m_bltLibsInUse.Remove(node);
    m_freeBltLibs.Append(node);
}

void ZelDevice::PruneBltLibFreeList(const ZelAllocatorStack* allocator)
{
    const ZelLockGuard lock(m_bltLibPoolMutex);
    while (BltLibNode* node = m_freeBltLibs.RemoveHead()) {
        static_cast<ZelBltLib*>(node->data)->DecrementRefCount(allocator);
        ZelFree(allocator, node, Scope());
    }
}

void ZelDevice::AddMemObjToFreedList(ZelMemObj* memory)
{
    // Without an entry the memory is lost, which is safer than freeing it under the GPU.
    const ZelLockGuard lock(m_freedMemoryMutex);
    std::ignore = m_freedMemory.Append(memory);
}

ZelMemObj* ZelDevice::AcquireMemObjFromFreedList(uint32_t size, const ZelMemoryFlags& flags)
{
    const ZelLockGuard lock(m_freedMemoryMutex);
    for (ZelLinkedListNode* node = m_freedMemory.Head(); node; node = node->next) {
        auto* memory = m_freedMemory.GetData<ZelMemObj>(node);
        if (memory->Size() >= size && memory->Flags() == flags && memory->IsObjImmediateFree()) {
            m_freedMemory.DeleteEntry(node);
            memory->ResetRefCount();
            return memory;
        }
    }
    return nullptr;
}

ZelPipelineCache* ZelDevice::InternalPipelineCache()
{
    const ZelLockGuard lock(m_internalCacheMutex);
    if (!m_internalPipelineCache)
        ZelCreate(m_internalPipelineCache, {.device = this, .allocator = Allocator(), .scope = Scope()});
    return m_internalPipelineCache;
}
