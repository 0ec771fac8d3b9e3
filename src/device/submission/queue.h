// A Vulkan queue: one kernel context, and the timestamps of what has been issued on it.
#pragma once

#include "device/memory/mem_obj.h"
#include "device/submission/pm4_dump.h"

class ZelChainedIb1Descriptors;
class ZelGpuScopeCmdBufferData;
class ZelSyncObj;

enum class ZelTimestampStatus : uint32_t { NeverIssued, Pending, Retired };

struct ZelQueueCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeDevice;
    uint32_t index = 0;
    uint32_t krnDevice = 0;
    bool hasSiblings = false; // a priority means something only next to another queue's
    float priority = 0;
    ZelQueue* result = nullptr;
};

// The application uses a queue from one thread at a time. Only its two timestamps are read by others.
class ZelQueue : public ZelDispatchableObject {
public:
    using CreateData = ZelQueueCreateData;

    static ZelResult Create(CreateData& data);
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    ZelDevice* Device() const { return m_device; }
    uint32_t KrnDevice() const { return m_krnDevice; }
    uint32_t Context() const { return m_context; }
    uint32_t Index() const { return m_index; }

    // Of the latest issue; 0 before the first.
    uint32_t LastTimestamp() const { return m_lastTimestamp.load(std::memory_order_relaxed); }
    ZelTimestampStatus TimestampStatus(uint32_t timestamp);

    // Collects what the next issue has to wait for.
    const ZelSyncObj* PendingWait() const { return m_pendingWait; }
    ZelResult AddSyncWait(const ZelQueue* signalingQueue, const ZelSyncObj* syncObj);

    // One kernel issue, with the next timestamp.
    ZelResult Submit(const ZelChainedIb1Descriptors* descriptors, ZelGpuScopeCmdBufferData* scopeData = nullptr);
    ZelResult WaitIdle();

    ZelResult InsertBindSparseMemory(ZelMemObj* memory, std::span<const ZelSparseMemoryBindInfo> binds)
    {
        return memory->BindSparseMemory(binds);
    }

    // Ends a frame. The descriptor is written only when one of the semaphores is still pending.
    ZelResult SignalReleaseImage(std::span<const VkSemaphore> waitSemaphores, VkImage image, int* nativeFenceFd);

    // What presenting paces frames to, in microseconds: no longer than one sleep can be.
    static uint32_t FramePeriod(float framesPerSecond);

protected:
    explicit ZelQueue(const CreateData& data);

    virtual ZelResult HwInit() = 0;
    virtual void HwDestroy(const ZelAllocatorStack* allocator) = 0;

private:
    ZelResult CreateKrnContext();
    ZelResult DestroyKrnContext();

    ZelResult Issue(const ZelChainedIb1Descriptors& descriptors, ZelGpuScopeCmdBufferData* scopeData);
    ZelResult WaitForLastTimestamp();

    void LogFps();
    void PaceFrame();

    ZelDevice* m_device = nullptr;
    uint32_t m_krnDevice = 0;
    uint32_t m_context = KrnNoContext;
    uint32_t m_index = 0;
    uint32_t m_priorityLevel = 0;
    bool m_discardsWork = false; // "infinitely fast hardware": nothing reaches the kernel, and all is done at once
    std::atomic<uint32_t> m_lastTimestamp = 0;
    std::atomic<uint32_t> m_retiredTimestamp = 0; // as the kernel last reported it
    ZelSyncObj* m_pendingWait = nullptr;
    ZelPm4Dump m_dump;

    uint32_t m_framesSinceFpsLog = 0;
    uint64_t m_lastFpsLogTime = 0;       // microseconds
    uint64_t m_lastPacedPresentTime = 0; // microseconds
};
