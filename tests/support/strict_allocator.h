// Allocation callbacks as unforgiving as Vulkan allows: exactly the alignment asked for and no more, poisoned memory,
// and a test failure for a foreign pointer or a leak. Any one call can be made to fail.
#pragma once

#include "platform/allocator.h"

#include <functional>
#include <mutex>
#include <unordered_map>

class StrictAllocator {
public:
    StrictAllocator();
    ~StrictAllocator();

    const VkAllocationCallbacks* Callbacks() const { return &m_node.callbacks; }

    // A stack of this allocator alone, at instance level.
    const ZelAllocatorStack* Stack() const { return &m_node; }

    // Fails the n-th allocation from now, counted from 0, and no other.
    void FailCall(size_t n);
    void StopFailing();
    bool HasFailed() const;

    size_t CallCount() const;
    size_t LiveCount() const;
    size_t InternalBytes() const; // notified and not yet given back

private:
    struct Block {
        void* base;
        size_t size;
    };

    void* Allocate(size_t size, size_t alignment);
    void* Reallocate(void* memory, size_t size, size_t alignment);
    void Free(void* memory);

    ZelAllocatorStack m_node;
    mutable std::recursive_mutex m_mutex;
    std::unordered_map<void*, Block> m_blocks;
    size_t m_callCount = 0;
    size_t m_failingCall = SIZE_MAX;
    bool m_hasFailed = false;
    size_t m_internalBytes = 0;
};

// Runs a scenario with its first allocation failing, then its second, and so on until one run meets no failure.
// Each run must give back all that it took.
void ForEachFailingAllocation(StrictAllocator& allocator, const std::function<void()>& scenario);
