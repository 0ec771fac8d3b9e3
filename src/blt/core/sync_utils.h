// The client's threads and synchronisation, which only the banded CPU copy uses.
#pragma once

#include "blt/core/sys_mem.h"

using BltHandle = void*; // a mutex, semaphore or thread of the client's; null is none
using BltThreadFunc = void* (*)(void* argument);

// What a callback answers. Any other value is an error.
enum class BltSyncStatus : uint32_t { Success = 0, Timeout = 6 };

// Each callback gets the client's `context` first. BltSyncUtils calls them without a null check,
// so IsComplete must hold before its forwarding methods are used.
struct BltSyncCallbacks {
    BltHandle (*mutexCreate)(void* context) = nullptr;
    BltSyncStatus (*mutexDestroy)(void* context, BltHandle mutex) = nullptr;
    BltSyncStatus (*mutexLock)(void* context, BltHandle mutex) = nullptr;
    BltSyncStatus (*mutexUnlock)(void* context, BltHandle mutex) = nullptr;
    // Creation returns the handle itself, but the other semaphore callbacks take its address, so
    // the user must keep it in a variable. The mutex callbacks take the handle by value.
    BltHandle (*semaphoreCreate)(void* context) = nullptr;
    BltSyncStatus (*semaphoreDestroy)(void* context, BltHandle* semaphore) = nullptr;
    BltSyncStatus (*semaphoreWait)(void* context, BltHandle* semaphore) = nullptr;
    BltSyncStatus (*semaphoreWaitWithTimeout)(void* context, BltHandle* semaphore, uint32_t milliseconds) = nullptr;
    BltSyncStatus (*semaphoreUnlock)(void* context, BltHandle* semaphore) = nullptr;
    BltSyncStatus (*threadCreate)(void* context, BltThreadFunc entry, void* argument, BltHandle* thread) = nullptr;
    BltSyncStatus (*threadTerminateWait)(void* context, BltHandle thread) = nullptr;
    uint32_t (*atomicInc)(void* context, volatile uint32_t* value) = nullptr;     // the new value
    uint32_t (*cpuGetOnlineCount)(void* context, uint32_t* onlineMask) = nullptr; // the count
    uint32_t (*cpuGetTotalCount)(void* context) = nullptr;
    BltSyncStatus (*cpuSetThreadAffinity)(void* context, uint32_t cpu) = nullptr;

    // A callback added to the table must be tested here too, or a client that leaves it null would
    // still pass.
    bool IsComplete() const
    {
        return mutexCreate && mutexDestroy && mutexLock && mutexUnlock && semaphoreCreate && semaphoreDestroy &&
               semaphoreWait && semaphoreWaitWithTimeout && semaphoreUnlock && threadCreate && threadTerminateWait &&
               atomicInc && cpuGetOnlineCount && cpuGetTotalCount && cpuSetThreadAffinity;
    }
};

struct BltSyncUtilsCreate {
    void* context = nullptr;
    BltSyncCallbacks callbacks;
};

// Forwards each call to the client's table with the stored context. Apart from Init, no method
// changes a member, so threads can share one object as long as Init does not run meanwhile.
class BltSyncUtils final : public BltBase {
public:
    static BltSyncUtils* Create(BltSysMem* sysMem, const BltSyncUtilsCreate& create)
    {
        // The allocation function is noexcept, so when it returns null the constructor is skipped
        // and `utils` is null; hence the test before Init.
        auto* utils = new (sysMem) BltSyncUtils(sysMem);
        if (utils) utils->Init(create);
        return utils;
    }
    // Copies the table, so `create` may go away afterwards. Of the context only the pointer is
    // kept, so what it points to must last as long as the callbacks use it.
    void Init(const BltSyncUtilsCreate& create)
    {
        m_context = create.context;
        m_client = create.callbacks;
    }
    // BltBase's destroying delete returns the memory to the BltSysMem it came from. No handles are
    // recorded here, so mutexes, semaphores and threads still open must be ended by their users.
    void Destroy() { delete this; }

    BltHandle MutexCreate() const { return m_client.mutexCreate(m_context); }
    BltSyncStatus MutexDestroy(BltHandle mutex) const { return m_client.mutexDestroy(m_context, mutex); }
    BltSyncStatus MutexLock(BltHandle mutex) const { return m_client.mutexLock(m_context, mutex); }
    BltSyncStatus MutexUnlock(BltHandle mutex) const { return m_client.mutexUnlock(m_context, mutex); }

    BltHandle SemaphoreCreate() const { return m_client.semaphoreCreate(m_context); }
    BltSyncStatus SemaphoreDestroy(BltHandle* semaphore) const
    {
        return m_client.semaphoreDestroy(m_context, semaphore);
    }
    BltSyncStatus SemaphoreWait(BltHandle* semaphore) const { return m_client.semaphoreWait(m_context, semaphore); }
    // Timeout is an answer of its own, neither Success nor an error, so callers must tell the
    // three apart.
    BltSyncStatus SemaphoreWaitWithTimeout(BltHandle* semaphore, uint32_t milliseconds) const
    {
        return m_client.semaphoreWaitWithTimeout(m_context, semaphore, milliseconds);
    }
    BltSyncStatus SemaphoreUnlock(BltHandle* semaphore) const { return m_client.semaphoreUnlock(m_context, semaphore); }

    // Only the pointer `argument` is passed on, so its target must stay valid until the thread has
    // finished with it.
    BltSyncStatus ThreadCreate(BltThreadFunc entry, void* argument, BltHandle* thread) const
    {
        return m_client.threadCreate(m_context, entry, argument, thread);
    }
    BltSyncStatus ThreadTerminateWait(BltHandle thread) const
    {
        return m_client.threadTerminateWait(m_context, thread);
    }
    // Gives the value after the increment: on a counter that starts at 0 the first caller gets 1,
    // so a zero-based index is the result minus 1.
    uint32_t AtomicInc(volatile uint32_t* value) const { return m_client.atomicInc(m_context, value); }

    uint32_t CpuGetOnlineCount(uint32_t* onlineMask) const { return m_client.cpuGetOnlineCount(m_context, onlineMask); }
    uint32_t CpuGetTotalCount() const { return m_client.cpuGetTotalCount(m_context); }
    BltSyncStatus CpuSetThreadAffinity(uint32_t cpu) const { return m_client.cpuSetThreadAffinity(m_context, cpu); }

private:
    explicit BltSyncUtils(BltSysMem* sysMem) : BltBase(sysMem) {}

    void* m_context = nullptr;
    BltSyncCallbacks m_client;
};
