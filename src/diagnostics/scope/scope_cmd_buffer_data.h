// A command buffer's state for the GPU scope: whether it is being sampled, and into which buffer or monitors.
#pragma once

#include "platform/linked_list.h"
#include "platform/object.h"

#include <utility>

class ZelGpuScope;
class ZelGpuScopeCmdBufferData;
class ZelGpuScopeMonitor;
class ZelMemObj;

struct ZelGpuScopeCmdBufferDataCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    bool sampling = false;
    ZelGpuScopeCmdBufferData* result = nullptr;
};

// Recorded commands outlive the scope and the tool's monitors, so this keeps alive all memory that they address.
class ZelGpuScopeCmdBufferData final : public ZelObject {
public:
    using CreateData = ZelGpuScopeCmdBufferDataCreateData;

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelGpuScopeCmdBufferData>(data); }
    explicit ZelGpuScopeCmdBufferData(const CreateData& data);
    ZelResult Init(const CreateData&) { return ZelSuccess; }
    void Destroy(const ZelAllocatorStack* allocator) override;
    void Reset();

    // Starts sampling, unless a buffer is asked for and there is none.
    void Initialize(bool takeBuffer);

    bool IsSampling() const { return m_sampling; }
    bool ExchangeSampling(bool sampling) { return std::exchange(m_sampling, sampling); }

    // ---- The scope buffer: a fresh one for each submission ----

    ZelMemObj* ScopeBuffer() const { return m_scopeBuffer; }

    // The words of the top-level stream that name it.
    void SetOffsetPointerLocation(uint32_t* location) { m_offsetPointerLocation = location; }

    // Before and after a submission. Without a queue the buffer counts as retired.
    void PatchScopeBuffer()
    {
        if (m_offsetPointerLocation && !m_scopeBuffer) [[unlikely]]
            RenewScopeBuffer();
    }
    void ReleaseScopeBuffer(const ZelQueue* queue)
    {
        if (m_scopeBuffer) [[unlikely]]
            HandOverScopeBuffer(queue);
    }

    // ---- Monitors ----

    // Receives the time sync of a submission when the scope is tool-driven. Acquiring it adds a reference, and gives
    // null when there is no memory.
    ZelMemObj* ProfilingMemory() const { return m_profilingMemory; }
    ZelMemObj* AcquireProfilingBuffer();

    // A monitor that has ended stays active until it is pruned.
    ZelResult AddActiveMonitor(ZelGpuScopeMonitor& monitor);
    ZelResult AddEndedMonitor(ZelGpuScopeMonitor& monitor);
    void PruneMonitors(bool all);

    bool HasEndedMonitors() const { return !m_endedMonitors.IsEmpty(); }
    uint32_t ActiveMonitorCount() const { return m_activeMonitors.Count(); }

    // Null when none is active.
    const ZelGpuScopeMonitor* NewestMonitor() const { return MonitorOf(m_activeMonitors.Tail()); }
    const ZelGpuScopeMonitor* OldestMonitor() const { return MonitorOf(m_activeMonitors.Head()); }

    // Newest first.
    template <typename Visit>
    void ForEachActiveMonitor(const Visit& visit) const
    {
        for (const ZelLinkedListNode* node = m_activeMonitors.Tail(); node; node = node->previous)
            visit(MonitorOf(node));
    }

private:
    static const ZelGpuScopeMonitor* MonitorOf(const ZelLinkedListNode* node)
    {
        return ZelLinkedList::GetData<ZelGpuScopeMonitor>(node);
    }

    bool TakeScopeBuffer();
    void RenewScopeBuffer();
    void HandOverScopeBuffer(const ZelQueue* queue);

    ZelDevice* m_device;
    bool m_sampling;

    ZelMemObj* m_scopeBuffer = nullptr;     // until it is handed over for parsing
    ZelMemObj* m_addressedBuffer = nullptr; // the same, until the stream names another
    uint32_t* m_offsetPointerLocation = nullptr;

    ZelMemObj* m_profilingMemory = nullptr;
    ZelLinkedList m_activeMonitors; // oldest first
    ZelLinkedList m_endedMonitors;
    ZelLinkedList m_addressedMonitors; // all that were begun; only this list holds references
};
