#include "support/strict_allocator.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace {

constexpr int Poison = 0xa5;

StrictAllocator& Self(void* userData) { return *static_cast<StrictAllocator*>(userData); }

} // namespace

StrictAllocator::StrictAllocator()
{
    m_node.level = ZelScopeInstance;
    m_node.callbacks = {
        .pUserData = this,
        .pfnAllocation = [](void* self, size_t size, size_t alignment,
                            auto) { return Self(self).Allocate(size, alignment); },
        .pfnReallocation = [](void* self, void* memory, size_t size, size_t alignment,
                              auto) { return Self(self).Reallocate(memory, size, alignment); },
        .pfnFree = [](void* self, void* memory) { Self(self).Free(memory); },
        .pfnInternalAllocation =
            [](void* self, size_t size, auto, auto) {
                const std::lock_guard lock(Self(self).m_mutex);
                Self(self).m_internalBytes += size;
            },
        .pfnInternalFree =
            [](void* self, size_t size, auto, auto) {
                const std::lock_guard lock(Self(self).m_mutex);
                Self(self).m_internalBytes -= size;
            },
    };
}

StrictAllocator::~StrictAllocator()
{
    EXPECT_EQ(m_blocks.size(), 0u) << "host allocations leaked";
    EXPECT_EQ(m_internalBytes, 0u) << "internal allocations leaked";
}

void StrictAllocator::FailCall(size_t n)
{
    const std::lock_guard lock(m_mutex);
    m_failingCall = m_callCount + n;
    m_hasFailed = false;
}

void StrictAllocator::StopFailing()
{
    const std::lock_guard lock(m_mutex);
    m_failingCall = SIZE_MAX;
}

bool StrictAllocator::HasFailed() const
{
    const std::lock_guard lock(m_mutex);
    return m_hasFailed;
}

size_t StrictAllocator::CallCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_callCount;
}

size_t StrictAllocator::LiveCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_blocks.size();
}

size_t StrictAllocator::InternalBytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_internalBytes;
}

void* StrictAllocator::Allocate(size_t size, size_t alignment)
{
    const std::lock_guard lock(m_mutex);
    EXPECT_TRUE(std::has_single_bit(alignment)) << "alignment " << alignment;
    if (m_callCount++ == m_failingCall) {
        m_hasFailed = true;
        return nullptr;
    }

    // One step past a doubly aligned address, so that the block is never better aligned than was asked.
    void* base = nullptr;
    if (posix_memalign(&base, std::max(2 * alignment, sizeof(void*)), alignment + size) != 0) return nullptr;
    void* memory = memset(static_cast<char*>(base) + alignment, Poison, size);
    m_blocks[memory] = {base, size};
    return memory;
}

void* StrictAllocator::Reallocate(void* memory, size_t size, size_t alignment)
{
    const std::lock_guard lock(m_mutex);
    void* moved = Allocate(size, alignment);
    if (!moved) return nullptr;

    if (const auto old = m_blocks.find(memory); old != m_blocks.end())
        memcpy(moved, memory, std::min(size, old->second.size));
    Free(memory);
    return moved;
}

void StrictAllocator::Free(void* memory)
{
    if (!memory) return;
    const std::lock_guard lock(m_mutex);
    const auto block = m_blocks.find(memory);
    ASSERT_NE(block, m_blocks.end()) << "freed a pointer that this allocator does not hold";
    free(block->second.base);
    m_blocks.erase(block);
}

void ForEachFailingAllocation(StrictAllocator& allocator, const std::function<void()>& scenario)
{
    const size_t liveBefore = allocator.LiveCount();
    for (size_t n = 0; !testing::Test::HasFailure(); n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        allocator.FailCall(n);
        scenario();
        allocator.StopFailing();
        EXPECT_EQ(allocator.LiveCount(), liveBefore);
        if (!allocator.HasFailed()) {
            EXPECT_GT(n, 0u) << "the scenario allocates nothing";
            return;
        }
    }
}
