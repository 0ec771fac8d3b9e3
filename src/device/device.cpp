#include "device/device.h"

#include "common/int_math.h"
#include "core/objects/descriptors/descriptor_pool.h"
#include "core/objects/descriptors/descriptor_template.h"
#include "core/objects/descriptors/pipeline_layout.h"
#include "core/objects/pipelines/pipeline.h"
#include "core/objects/pipelines/pipeline_cache.h"
#include "core/objects/resources/resource.h"
#include "core/objects/resources/view.h"
#include "core/objects/shaders/program.h"
#include "core/objects/shaders/shader_module.h"
#include "core/recording/blit/blt_lib.h"
#include "core/recording/command_pool.h"
#include "core/recording/passes/frame_buffer.h"
#include "core/recording/passes/render_pass.h"
#include "device/gpu_adapter.h"
#include "device/hw_factory.h"
#include "device/memory/managed_buf.h"
#include "device/submission/event_obj.h"
#include "device/submission/queue.h"
#include "device/submission/sync_obj.h"
#include "diagnostics/bin_log.h"
#include "platform/debug_output.h"
#include "platform/event.h"
#include "platform/settings/settings.h"

#include <tuple>

namespace {

constexpr uint32_t AlwaysOnCountable = 0;

// One allocation, which starts with the node.
struct SelectedCounter {
    ZelDevice::CounterNode node;
    krn_perfcountergroupid group;
    uint32_t countable;
};

} // namespace

ZelResult ZelDevice::Create(CreateData& data)
{
    return ZelInitObject(data.adapter->Factory()->HwCreateDevice(data), data);
}

ZelDevice::ZelDevice(const CreateData& data)
    : ZelDispatchableObject(ZelObjectType::Device, data.allocator, data.scope), ZelKrnCalls(data.adapter->Krn()),
      m_adapter(data.adapter), m_settings(data.adapter->Settings()), m_krnDevice(data.adapter->KrnDevice()),
      m_freedMemory(nullptr, ZelScopeLibrary) // the GPU scope's thread adds to it, and may not call the application
{
}

ZelResult ZelDevice::Init(const CreateData& data)
{
    if (m_settings.BinLogEnable)
        ZEL_TRY(ZelCreate(m_binLog, {.device = this, .allocator = Allocator(), .scope = Scope()}));
    ZEL_TRY(DelayInit());
    ZEL_TRY(ZelCreate(m_deviceStream, StreamCreateData(ZelBufferManagedTypeDevice, *this)));
    ZEL_TRY(HwInit());
    ZEL_TRY(ZelCreate(m_scratchMemory, {.device = this,
                                        .allocator = Allocator(),
                                        .scope = Scope(),
                                        .size = sizeof(uint64_t),
                                        .alignment = sizeof(uint32_t),
                                        .flags = ZelMemFlagsGpuOnly}));
    for (uint32_t i = 0; i < m_settings.BltLibPoolSize; i++)
        ZEL_TRY(AddBltLib(m_freeBltLibs));
    if (!m_settings.GpuScopeOnDemand) ZEL_TRY(EnableScope(m_settings.GpuScopeMode));
    ZEL_TRY(CreateQueues(data.queueInfos));

    // The kernel may refuse the counter. Such a device lacks only timestamps.
    const ZelResult selected = SelectCounter(KrnCounterGroupAlwaysOn, AlwaysOnCountable, &m_alwaysOnCounterLow,
                                             &m_alwaysOnCounterHigh, &m_alwaysOnCounter);
    if (selected == ZelErrorOutOfHostMemory) return selected;
    if (m_gpuScope) ReserveScopeCounters(*m_gpuScope);
    return InitDispatchRecord();
}

// Gives a developer time to attach a debugger.
ZelResult ZelDevice::DelayInit() const
{
    if (m_settings.DeviceInitDelayMs == 0) return ZelSuccess;

    ZelEvent* neverSignaled = nullptr;
    ZEL_TRY(ZelCreate(neverSignaled, {.allocator = Allocator(), .scope = ZelScopeCommand}));
    neverSignaled->MutexLock();
    neverSignaled->WaitWithTimeout(m_settings.DeviceInitDelayMs);
    neverSignaled->MutexUnlock();
    ZelDrop(neverSignaled);
    return ZelSuccess;
}

ZelResult ZelDevice::CreateQueues(std::span<const VkDeviceQueueCreateInfo> infos)
{
    const uint32_t count = infos.empty() ? 0 : std::min({infos[0].queueCount, m_settings.QueueCount, ZelMaxQueues});
    ZEL_TRY(m_queues.Allocate(Allocator(), Scope(), count));

    for (uint32_t i = 0; i < count; i++) {
        ZelQueue* queue = nullptr;
        ZEL_TRY(ZelCreate(queue, {.device = this,
                                  .allocator = Allocator(),
                                  .scope = Scope(),
                                  .index = i,
                                  .krnDevice = m_krnDevice,
                                  .hasSiblings = count > 1,
                                  .priority = infos[0].pQueuePriorities[i]}));
        m_queueMutex.IncContentionCount();

        const ZelLockGuard lock(m_queueMutex);
        m_queues[m_queueCount++] = queue;
    }
    return ZelSuccess;
}

void ZelDevice::Destroy(const ZelAllocatorStack* allocator)
{
    HwDestroy(allocator);
    ZelDrop(m_internalPipelineCache, allocator);
    DropScope();
    ZelDrop(m_scratchMemory, allocator);
    ZelDrop(m_deviceStream, allocator);
    DestroyQueues(allocator);
    PruneBltLibFreeList(allocator);

    // Their counts are zero already.
    while (ZelMemObj* memory = m_freedMemory.PopHead<ZelMemObj>())
        memory->Destroy(memory->Allocator());

    ZelDrop(m_binLog, allocator);
    ZelDispatchableObject::Destroy(allocator);
}

void ZelDevice::DestroyQueues(const ZelAllocatorStack* allocator)
{
    const ZelLockGuard lock(m_queueMutex);
    if (m_alwaysOnCounter) {
        DeselectCounter(allocator, KrnCounterGroupAlwaysOn, AlwaysOnCountable,
                        std::exchange(m_alwaysOnCounter, nullptr));
    }

    // Whatever else is still selected ends with the contexts.
    while (CounterNode* node = m_selectedCounters.Head())
        ForgetCounter(allocator, node);

    for (ZelQueue* queue : Queues()) {
        queue->DecrementRefCount(allocator);
        m_queueMutex.DecContentionCount();
    }
    m_queueCount = 0;
    m_queues.Reset();
}

ZelHwFactory* ZelDevice::Factory() const { return m_adapter->Factory(); }

ZelResult ZelDevice::ZelDeviceWaitIdle()
{
    const ZelLockGuard lock(m_queueMutex);
    for (ZelQueue* queue : Queues())
        ZEL_TRY(queue->WaitIdle());
    return ZelSuccess;
}

ZelMutex* ZelDevice::MutexType(ZelMutexLevel level)
{
    switch (level) {
    case ZelMutexLevelQueues: return &m_queueMutex;
    case ZelMutexLevelBltLibPool: return &m_bltLibPoolMutex;
    case ZelMutexLevelFreedMemory: return &m_freedMemoryMutex;
    default: return nullptr;
    }
}

void ZelDevice::Lock(ZelMutexLevel level)
{
    if (ZelMutex* mutex = MutexType(level)) mutex->Lock();
}

void ZelDevice::Unlock(ZelMutexLevel level)
{
    if (ZelMutex* mutex = MutexType(level)) mutex->Unlock();
}

ZelResult ZelDevice::SelectCounter(krn_perfcountergroupid group, uint32_t countable, uint32_t* lowRegister,
                                   uint32_t* highRegister, CounterNode** node)
{
    void* memory = ZelCalloc(Allocator(), sizeof(SelectedCounter), alignof(SelectedCounter), Scope(), 0);
    if (!memory) return ZelErrorOutOfHostMemory;

    const ZelLockGuard lock(m_queueMutex);
    bool accepted = false;
    ZelResult lastFailure = ZelSuccess;
    for (const ZelQueue* queue : Queues()) {
        const ZelResult result =
            KrnPerfCounterSelect(queue->KrnDevice(), queue->Context(), group, countable, lowRegister, highRegister);
        accepted |= result == ZelSuccess;
        if (result != ZelSuccess) lastFailure = result;
    }
    if (!accepted) {
        ZelFree(Allocator(), memory, Scope());
        return ZelErrorGeneral;
    }

    auto* counter = new (memory) SelectedCounter{.node = {.data = memory}, .group = group, .countable = countable};
    m_selectedCounters.Append(&counter->node);
    if (node) *node = &counter->node;
    return lastFailure;
}

ZelResult ZelDevice::DeselectCounter(const ZelAllocatorStack* allocator, krn_perfcountergroupid group,
                                     uint32_t countable, CounterNode* node)
{
    const ZelLockGuard lock(m_queueMutex);
    for (const ZelQueue* queue : Queues())
        KrnPerfCounterDeselect(queue->KrnDevice(), queue->Context(), queue->LastTimestamp(), group, countable);
    if (node) ForgetCounter(allocator, node);
    return m_queueCount != 0 ? ZelSuccess : ZelErrorGeneral;
}

void ZelDevice::ForgetCounter(const ZelAllocatorStack* allocator, CounterNode* node)
{
    m_selectedCounters.Remove(node);
    ZelFree(allocator, node, Scope());
}

ZelResult ZelDevice::AddBltLib(ZelLightweightDoublyLinkedList& list)
{
    ZelBltLib* bltLib = nullptr;
    ZEL_TRY(ZelCreate(bltLib, {.device = this, .allocator = Allocator(), .scope = Scope()}));

    void* memory = ZelCalloc(Allocator(), sizeof(BltLibNode), alignof(BltLibNode), Scope(), ZelAllocZero);
    if (!memory) {
        ZelDrop(bltLib);
        return ZelErrorOutOfHostMemory;
    }
    list.Append(new (memory) BltLibNode{.data = bltLib});
    return ZelSuccess;
}

ZelResult ZelDevice::GetBltLibPoolNode(BltLibNode*& node)
{
    const ZelLockGuard lock(m_bltLibPoolMutex);
    if (BltLibNode* spare = m_freeBltLibs.Head()) {
        m_freeBltLibs.Remove(spare);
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
    while (BltLibNode* node = m_freeBltLibs.Head()) {
        m_freeBltLibs.Remove(node);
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

ZelManagedBufCreateData ZelDevice::StreamCreateData(ZelBufferManagedType type, const ZelObject& owner)
{
    return {.device = this,
            .allocator = owner.Allocator(),
            .scope = owner.Scope(),
            .type = type,
            .chunkWords = m_settings.ManagedBufChunkDwords[type],
            .addressAlignment = HwGetBufferAddressAlignment(type),
            .fetchAlignment = HwGetBufferFetchAlignment(type),
            .allocateOnFirstUse = DeferAllocUntilFirstUseBuffer(type)};
}

bool ZelDevice::DeferAllocUntilFirstUseBuffer(ZelBufferManagedType type)
{
    return IsAnyOf(type, ZelBufferManagedTypeAsync, ZelBufferManagedTypeStateData, ZelBufferManagedTypeIb1,
                   ZelBufferManagedTypeQuery, ZelBufferManagedTypeAux);
}

ZelResult ZelDevice::ZelCreateCommandPool(ZelCommandPoolCreateData& data) { return ZelCommandPool::Create(data); }
ZelResult ZelDevice::ZelCreateRenderPass(ZelRenderPassCreateData& data) { return ZelRenderPass::Create(data); }
ZelResult ZelDevice::ZelCreateDescriptorLayout(ZelDescriptorLayoutCreateData& data)
{
    return ZelDescriptorLayout::Create(data);
}
ZelResult ZelDevice::ZelCreateDescriptorPool(ZelDescriptorPoolCreateData& data)
{
    return ZelDescriptorPool::Create(data);
}
ZelResult ZelDevice::ZelCreateDescriptorTemplate(ZelDescriptorTemplateCreateData& data)
{
    return ZelDescriptorTemplate::Create(data);
}
ZelResult ZelDevice::ZelCreatePipelineLayout(ZelPipelineLayoutCreateData& data)
{
    return ZelPipelineLayout::Create(data);
}
ZelResult ZelDevice::ZelCreateFrameBuffer(ZelFrameBufferCreateData& data) { return ZelFrameBuffer::Create(data); }
ZelResult ZelDevice::ZelCreateEvent(ZelEventObjCreateData& data) { return ZelEventObj::Create(data); }
ZelResult ZelDevice::ZelCreateSyncObj(ZelSyncObjCreateData& data) { return ZelSyncObj::Create(data); }
ZelResult ZelDevice::ZelCreateShaderModule(ZelShaderModuleCreateData& data) { return ZelShaderModule::Create(data); }
ZelResult ZelDevice::ZelCreateProgram(ZelProgramCreateData& data) { return ZelProgram::Create(data); }
ZelResult ZelDevice::ZelCreatePipeline(ZelPipelineCreateData& data) { return ZelPipeline::Create(data); }
ZelResult ZelDevice::ZelCreatePipelineCache(ZelPipelineCacheCreateData& data) { return ZelPipelineCache::Create(data); }
ZelResult ZelDevice::ZelCreateResource(ZelResourceCreateData& data) { return ZelResource::Create(data); }
ZelResult ZelDevice::ZelCreateView(ZelViewCreateData& data) { return ZelView::Create(data); }
ZelResult ZelDevice::ZelCreateSampler(ZelSamplerCreateData& data) { return ZelSampler::Create(data); }
