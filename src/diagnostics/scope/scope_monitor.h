// A stretch of work that a profiler tool measures, and the buffer of its own that the samples go to.
#pragma once

#include "diagnostics/scope/gpu_scope.h"

class ZelChainedIb1Descriptors;
class ZelSyncObj;

struct ZelGpuScopeMonitorCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeDevice;
    const ZelGpuScope* gpuScope = nullptr; // not kept: the tool may disable it first
    ZelGpuScopeMonitor* result = nullptr;
};

class ZelGpuScopeMonitor final : public ZelObject {
public:
    using CreateData = ZelGpuScopeMonitorCreateData;

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelGpuScopeMonitor>(data); }
    explicit ZelGpuScopeMonitor(const CreateData& data)
        : ZelObject(ZelObjectType::Internal, data.allocator, data.scope), m_device(data.device)
    {
    }
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    // The next sample goes to the start of an empty buffer.
    void Reset();

    const ZelMemObj& ScopeBuffer() const { return *m_scopeBuffer; }

    // Holds the GPU address of the next sample.
    const ZelMemObj& OffsetMemory() const { return *m_offsetMemory; }

    // Takes over the caller's reference. The memory may be null.
    void SetProfilingMemory(ZelMemObj* memory);

    // Measuring between two submissions of the monitor's own. The fence signals once the results are there.
    ZelResult QueueBegin(ZelQueue& queue);
    ZelResult QueueEnd(ZelQueue& queue, ZelSyncObj& fence);
    bool IsBegun() const { return m_begun; }

    // Takes over the references to what was submitted for the begin, or for the end.
    void SetIB1(const ZelAllocatorStack* allocator, ZelManagedBuf* stream, ZelChainedIb1Descriptors* submitTable,
                bool begin);

    // The bytes of the whole packets with which `words` begins. A register dump ends them, as the end packet does.
    uint64_t GetDataSize(std::span<const uint32_t> words) const;

    // A header, and then as many bytes of packets as `size` leaves room for. `size` becomes what all would take.
    void GetData(uint64_t& size, uint32_t* out) const;

private:
    // What the GPU and the kernel may still be using of a submission.
    struct Submission {
        ZelManagedBuf* stream = nullptr;
        ZelChainedIb1Descriptors* submitTable = nullptr;
        ZelMemObj* profilingMemory = nullptr;

        void Drop(const ZelAllocatorStack* allocator);
    };

    ZelResult SubmitSample(ZelQueue& queue, ZelGpuScopeEvent event);
    void DropSubmissions();

    ZelDevice* m_device;
    ZelArray<ZelGpuScopePerfCounter> m_counters;
    uint64_t m_bufferSize = 0;
    ZelMemObj* m_scopeBuffer = nullptr;
    ZelMemObj* m_offsetMemory = nullptr;
    ZelMemObj* m_profilingMemory = nullptr; // the time sync of the latest submission that the monitor was part of
    Submission m_begin;
    Submission m_end;
    bool m_begun = false;
};
