/*
 * Builds and tears down the logical device, and gives out its mutexes and the settings of its
 * streams. Init makes the shared objects, then the queues, and only then selects the timestamp
 * counter, because a counter is selected on each queue's context. Destroy releases the queues
 * after the backend state, the scope and the device stream. Queues() spans the first m_queueCount
 * entries, which change under m_queueMutex.
 */
#include "device/device.h"

#include "common/int_math.h"
#include "core/objects/pipelines/pipeline_cache.h"
#include "device/gpu_adapter.h"
#include "device/hw_factory.h"
#include "device/memory/managed_buf.h"
#include "device/submission/queue.h"
#include "diagnostics/bin_log.h"
#include "platform/debug_output.h"
#include "platform/event.h"
#include "platform/settings/settings.h"

namespace {

// Init selects this countable and DestroyQueues deselects it; both must name the same one.
constexpr uint32_t AlwaysOnCountable = 0;

} // namespace

ZelResult ZelDevice::Create(CreateData& data)
{
    // The adapter's factory supplies the backend's subclass, as ZelDevice has pure virtual methods
    // and can't be instantiated itself.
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
    // This can't move to the constructor: StreamCreateData calls pure virtual alignment hooks,
    // which would not reach the backend from there.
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
    // Running out of host memory still fails Init. After another failure the device goes on; if no
    // queue accepted, m_alwaysOnCounter stays null and DestroyQueues skips its deselection.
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
    // Nothing signals the event, so the wait lasts for the timeout: a setting of 2000 holds Init
    // up for about two seconds.
    neverSignaled->WaitWithTimeout(m_settings.DeviceInitDelayMs);
    neverSignaled->MutexUnlock();
    ZelDrop(neverSignaled);
    return ZelSuccess;
}

ZelResult ZelDevice::CreateQueues(std::span<const VkDeviceQueueCreateInfo> infos)
{
    // The smallest limit wins: 4 requested queues with a QueueCount setting of 2 give at most 2.
    // Without any infos the device has no queues, and infos[0] is not read.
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
        // The count rises only once a queue exists, so if a later one fails, Queues() covers just
        // those that were made and not the unfilled slots.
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
    // This has to come before the queues are released, since deselecting hands each queue's
    // context to the kernel. The exchange clears the member, so no pointer to the freed node
    // remains.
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
    // Queues() takes its length from this count, not from the array, so resetting the array alone
    // would leave a span over released entries.
    m_queueCount = 0;
    m_queues.Reset();
}

ZelHwFactory* ZelDevice::Factory() const { return m_adapter->Factory(); }

ZelResult ZelDevice::ZelDeviceWaitIdle()
{
    // The mutex is held through all the waits, so other threads that need it block until they end.
    // The first failure stops the loop, and later queues are not waited for.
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
    // For such a level Lock and Unlock do nothing. The level of m_internalCacheMutex is one of
    // them.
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
    // Other types get false. ZelBufferManagedTypeDevice is one, so the stream that Init creates
    // does not ask for deferred allocation.
    return IsAnyOf(type, ZelBufferManagedTypeAsync, ZelBufferManagedTypeStateData, ZelBufferManagedTypeIb1,
                   ZelBufferManagedTypeQuery, ZelBufferManagedTypeAux);
}
