// A fence or a semaphore: the holder of one kernel sync object.
#pragma once

#include "platform/object.h"

#include <span>

class ZelSyncObj;
struct krn_syncobj;

struct ZelSyncObjCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    ZelObjectType type = ZelObjectType::Internal;
    bool signaled = false;
    ZelSyncObj* result = nullptr;
};

class ZelSyncObj final : public ZelNonDispatchableObject {
public:
    using CreateData = ZelSyncObjCreateData;

    static constexpr uint64_t NoTimeout = UINT64_MAX;

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelSyncObj>(data); }
    explicit ZelSyncObj(const CreateData& data);
    ZelResult Init(const CreateData& data);

    krn_syncobj* KrnObject() const { return m_krnObject; }

    // Whether there is a condition that has not yet been seen to hold. An object that is neither pending nor signalled
    // has never been submitted or imported, and never signals.
    bool IsPending() const { return m_krnObject && !m_signaled; }

    // Without a poll, only what is already known.
    bool IsSignaled(bool poll = false);

    void Reset();

    // Signals once all that the queue has been given so far is done, waits included.
    ZelResult InsertSignalCmd(const ZelQueue* queue);

    // Holds back the queue's next issue until this object signals.
    ZelResult InsertWaitCmd(ZelQueue* queue);

    // Adds the other object's condition to this one's.
    ZelResult Merge(const ZelSyncObj* other);

    // Time-outs are in nanoseconds. Waiting changes no payload, so any number of threads may wait at once.
    ZelResult ClientWait(uint64_t timeout) const;
    static ZelResult WaitForAll(ZelDevice* device, std::span<const VkFence> fences, uint64_t timeout);
    static ZelResult WaitForAny(std::span<const VkFence> fences, uint64_t timeout);

    // -1 stands for a payload that has already signalled. A successful import takes over the descriptor, and an export
    // gives the caller a new one: -1 too when it fails.
    ZelResult ImportFd(int fd);
    ZelResult ExportFd(int* fd) const;

    // Gives the native fence of an acquired swapchain image to both objects, either of which may be null. It takes over
    // the descriptor whatever the result.
    static ZelResult ImportAcquireFence(int fd, ZelSyncObj* semaphore, ZelSyncObj* fence);

private:
    ~ZelSyncObj() override { Reset(); }

    krn_syncobj* m_krnObject = nullptr;
    const ZelQueue* m_signalingQueue = nullptr; // null unless the condition is a timestamp of just one queue
    std::atomic<bool> m_signaled = false;       // set by whichever thread's poll sees it first
};
