// A counting event between host threads: each signal releases one wait. (A VkEvent is a ZelEventObj.)
#pragma once

#include "platform/object.h"

#include <pthread.h>

class ZelEvent;

struct ZelEventCreateData {
    const char* name = nullptr; // for diagnostics; not copied
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    ZelEvent* result = nullptr;
};

class ZelEvent final : public ZelObject {
public:
    using CreateData = ZelEventCreateData;

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelEvent>(data); }
    explicit ZelEvent(const CreateData& data) : ZelObject(ZelObjectType::Internal, data.allocator, data.scope) {}
    ZelResult Init(const CreateData& data);

    const char* Name() const { return m_name; }

    // These three return the POSIX status. The mutex is recursive, so its holder may signal.
    int MutexLock() { return pthread_mutex_lock(&m_mutex); }
    int MutexUnlock() { return pthread_mutex_unlock(&m_mutex); }
    int Signal();

    // The caller holds the mutex, exactly once.
    ZelResult Wait() { return WaitUntil(nullptr); }
    ZelResult WaitWithTimeout(uint32_t milliseconds);

private:
    ~ZelEvent() override;

    ZelResult WaitUntil(const timespec* deadline);

    const char* m_name = nullptr;
    uint32_t m_count = 0; // signals not yet consumed
    pthread_cond_t m_condition = {};
    pthread_mutex_t m_mutex = {};
    bool m_conditionInitialized = false;
    bool m_mutexInitialized = false;
};
