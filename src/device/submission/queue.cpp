#include "device/submission/queue.h"

#include "device/device.h"
#include "device/hw_factory.h"
#include "device/memory/chained_ib1_descriptors.h"
#include "device/submission/sync_obj.h"
#include "diagnostics/bin_log.h"
#include "diagnostics/scope/gpu_scope.h"
#include "platform/debug_output.h"
#include "platform/settings/settings.h"

namespace {

constexpr uint32_t PriorityLevelNone = 0;
constexpr uint32_t PriorityLevelLow = 1;
constexpr uint32_t PriorityLevelHigh = 3;

// The levels, counted from 1, share the range of priorities evenly.
uint32_t ChoosePriorityLevel(const ZelSettings& settings, const ZelQueueCreateData& data)
{
    if (settings.ForceQueuePriorityLevel3) return PriorityLevelHigh;
    if (!data.hasSiblings || data.priority < 0.0f || data.priority > 1.0f) return PriorityLevelNone;

    const uint32_t levels = settings.QueuePriorityLevels;
    for (uint32_t level = 1; level < levels; level++) {
        if (data.priority < static_cast<float>(level) / static_cast<float>(levels)) return level;
    }
    return levels;
}

uint32_t ContextFlags(const ZelSettings& settings, uint32_t priorityLevel)
{
    uint32_t flags = KrnContextBase | KrnContextBit4;
    if (settings.IfhMode == ZelIFHMode::Kernel) flags |= KrnContextIfh;
    if (settings.PreemptionStyle == ZelPreemptionStyle::Coarse) flags |= KrnContextPreemptionStyle1;
    if (settings.PreemptionStyle == ZelPreemptionStyle::Fine) flags |= KrnContextPreemptionStyle2;

    switch (priorityLevel) {
    case PriorityLevelLow: return flags | KrnContextPriorityLow;
    case PriorityLevelHigh: return flags | KrnContextPriorityHigh;
    default: return flags | KrnContextPriorityMedium;
    }
}

} // namespace

ZelResult ZelQueue::Create(CreateData& data)
{
    return ZelInitObject(data.device->Factory()->HwCreateQueue(data), data);
}

ZelQueue::ZelQueue(const CreateData& data) : ZelDispatchableObject(ZelObjectType::Queue, data.allocator, data.scope) {}

ZelResult ZelQueue::Init(const CreateData& data)
{
    const ZelSettings& settings = data.device->Settings();
    m_device = data.device;
    m_krnDevice = data.krnDevice;
    m_index = data.index;
    m_discardsWork = settings.IfhMode == ZelIFHMode::Driver;
    m_priorityLevel = ChoosePriorityLevel(settings, data);

    ZEL_TRY(ZelCreate(m_pendingWait,
                      {.device = m_device, .allocator = Allocator(), .scope = Scope(), .type = ZelObjectType::Fence}));
    ZEL_TRY(CreateKrnContext());
    if (settings.Pm4DumpEnable) ZEL_TRY(m_dump.InitPm4Dump(m_device, this));
    ZEL_TRY(HwInit());
    return InitDispatchRecord();
}

void ZelQueue::Destroy(const ZelAllocatorStack* allocator)
{
    HwDestroy(allocator);
    if (const ZelGpuScope* scope = m_device->GpuScope(); scope && scope->IsEnabled())
        scope->UnreserveCounterList(*this);
    ZelDrop(m_pendingWait, allocator);
    DestroyKrnContext();
    ZelDispatchableObject::Destroy(allocator);
}

ZelResult ZelQueue::CreateKrnContext()
{
    const uint32_t flags = ContextFlags(m_device->Settings(), m_priorityLevel);
    m_context = m_device->KrnContextCreate(m_krnDevice, KrnContextTypeVulkan, flags);
    return m_context != KrnNoContext ? ZelSuccess : ZelErrorGeneral;
}

ZelResult ZelQueue::DestroyKrnContext()
{
    if (m_context == KrnNoContext) return ZelSuccess;
    return m_device->KrnContextDestroy(m_krnDevice, std::exchange(m_context, KrnNoContext));
}

ZelTimestampStatus ZelQueue::TimestampStatus(uint32_t timestamp)
{
    if (m_discardsWork) return ZelTimestampStatus::Retired;
    if (timestamp == 0) return ZelTimestampStatus::NeverIssued;

    uint32_t retired = m_retiredTimestamp.load(std::memory_order_acquire);
    if (m_device->KrnTimestampCmp(retired, timestamp) >= 0) return ZelTimestampStatus::Retired;

    // Racing threads may store their readings out of order. An older one only costs the next caller a kernel call.
    m_device->KrnCommandReadTimestamp(m_krnDevice, m_context, KrnTimestampRetired, &retired);
    m_retiredTimestamp.store(retired, std::memory_order_release);
    return m_device->KrnTimestampCmp(retired, timestamp) < 0 ? ZelTimestampStatus::Pending
                                                             : ZelTimestampStatus::Retired;
}

ZelResult ZelQueue::AddSyncWait(const ZelQueue* signalingQueue, const ZelSyncObj* syncObj)
{
    // A queue runs its own work in order.
    if (signalingQueue == this) return ZelSuccess;

    ZEL_BIN_LOG(m_device, QueueWait, this, signalingQueue, syncObj);
    return m_pendingWait->Merge(syncObj);
}

ZelResult ZelQueue::Submit(const ZelChainedIb1Descriptors* descriptors, ZelGpuScopeCmdBufferData* scopeData)
{
    const ZelTraceSpan span("Submit", ZelTraceGroupSubmit);
    m_dump.DumpBuffer(*descriptors);
    m_dump.DumpIB2s(*descriptors);
    if (m_discardsWork) return ZelSuccess;

    const ZelResult result = Issue(*descriptors, scopeData);
    if (m_device->Settings().WaitAfterSubmit) WaitForLastTimestamp();
    return result;
}

ZelResult ZelQueue::Issue(const ZelChainedIb1Descriptors& descriptors, ZelGpuScopeCmdBufferData* scopeData)
{
    // The spare record is for the GPU scope's time sync.
    const std::span<const ZelSubmitEntry> entries = descriptors.Entries();
    ZelArray<krn_ibdesc> records;
    ZEL_TRY(records.Allocate(Allocator(), ZelScopeCommand, entries.size() + 1));
    std::transform(entries.begin(), entries.end(), records.begin(),
                   [](const ZelSubmitEntry& entry) { return entry.ib; });

    // Timestamp 0 means "none".
    const uint32_t previous = LastTimestamp();
    uint32_t timestamp = previous == UINT32_MAX ? 1 : previous + 1;
    m_lastTimestamp.store(timestamp, std::memory_order_relaxed);

    ZEL_TRACE_AND_DBG_MSG(ZelTraceGroupSubmit, ZelDebugGroupBlt, "CbID (%d) = %d TS = %d Prio = %d", m_context,
                          timestamp, timestamp, uint32_t{KrnIssueBase});
    ZEL_BIN_LOG(m_device, DriverFlow, "Submit Timestamp %d", timestamp);

    size_t count = entries.size();
    uint32_t flags = KrnIssueBase;
    if (const ZelGpuScope* scope = m_device->GpuScope(); scope && scopeData)
        scope->PrepareSubmission(*this, *scopeData, timestamp, records, count, flags);

    const ZelResult result = m_device->KrnSubmitDesc(m_krnDevice, m_context, {records.data(), count}, &timestamp, flags,
                                                     m_pendingWait->KrnObject());
    m_pendingWait->Reset();

    // A timestamp that was not issued would never retire.
    m_lastTimestamp.store(result == ZelSuccess ? timestamp : previous, std::memory_order_relaxed);
    return result;
}

ZelResult ZelQueue::WaitIdle()
{
    if (m_discardsWork) return ZelSuccess;
    ZEL_TRY(WaitForLastTimestamp());

    // Fences submitted after the last issue also depend on the waits that it did not carry.
    return m_pendingWait->IsPending() ? m_pendingWait->ClientWait(ZelSyncObj::NoTimeout) : ZelSuccess;
}

ZelResult ZelQueue::WaitForLastTimestamp()
{
    ZEL_BIN_LOG(m_device, DriverFlow, "**WAIT ON TIMESTAMP of Queue %p**", this);
    return m_device->KrnCommandWaitTimestamp(m_krnDevice, m_context, LastTimestamp(), KrnWaitForever);
}
