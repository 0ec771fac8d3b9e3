// The driver's one lock type: a recursive mutex, named by its level.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

enum ZelMutexLevel : uint32_t {
    ZelMutexLevelQueues = 3,
    ZelMutexLevelShaderCompiler = 4,
    ZelMutexLevelPipelineCache = 5,
    ZelMutexLevelBltLibPool = 6,
    ZelMutexLevelFreedMemory = 8,
    ZelMutexLevelBinLog = 11,
};

bool InitRecursiveMutex(pthread_mutex_t& mutex);

class ZelMutex {
public:
    // A lazy mutex locks only while at least two users are announced. Announce them before they can run concurrently.
    explicit ZelMutex(ZelMutexLevel level, bool lazy = false);
    ZelMutex(const ZelMutex&) = delete;
    ZelMutex& operator=(const ZelMutex&) = delete;
    ~ZelMutex();

    ZelMutexLevel Level() const { return m_level; }

    void Lock();
    void Unlock();

    void IncContentionCount() { ++m_contentionCount; }
    uint32_t DecContentionCount() { return --m_contentionCount; }

private:
    ZelMutexLevel m_level;
    uint32_t m_depth = 0; // calls of Lock that really locked
    bool m_lazy;
    std::atomic<uint32_t> m_contentionCount = 0;
    pthread_mutex_t m_mutex = {};
    bool m_initialized;
};

class ZelLockGuard {
public:
    explicit ZelLockGuard(ZelMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ZelLockGuard(const ZelLockGuard&) = delete;
    ZelLockGuard& operator=(const ZelLockGuard&) = delete;
    ~ZelLockGuard() { m_mutex.Unlock(); }

private:
    ZelMutex& m_mutex;
};
