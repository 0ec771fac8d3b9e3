// An array from the allocator stack that frees itself: an object's own tables, and the scratch arrays of a call.
#pragma once

#include "common/result.h"
#include "platform/allocator.h"

#include <cassert>
#include <memory>
#include <span>
#include <utility>

// The allocator node must outlive the array, as an object's own node outlives its members.
template <typename T>
class ZelArray {
public:
    ZelArray() = default;
    ZelArray(ZelArray&& other) noexcept { Swap(other); }
    ZelArray& operator=(ZelArray&& other) noexcept
    {
        ZelArray(std::move(other)).Swap(*this);
        return *this;
    }
    ~ZelArray() { Reset(); }

    // Replaces the contents with value-initialised elements. A count of 0 succeeds without allocating.
    [[nodiscard]] ZelResult Allocate(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope, size_t count)
    {
        Reset();
        return Resize(allocator, scope, count);
    }

    [[nodiscard]] ZelResult Assign(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope,
                                   std::span<const T> source)
    {
        ZEL_TRY(Allocate(allocator, scope, source.size()));
        std::copy(source.begin(), source.end(), m_data);
        return ZelSuccess;
    }

    // Keeps the elements that still fit. A failure leaves the array as it was.
    [[nodiscard]] ZelResult Resize(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope, size_t count)
    {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        ZelArray resized;
        if (count != 0) {
            size_t bytes = 0;
            if (__builtin_mul_overflow(count, sizeof(T), &bytes)) return ZelErrorOutOfHostMemory;
            resized.m_data = static_cast<T*>(ZelCalloc(allocator, bytes, alignof(T), scope, ZelAllocZero));
            if (!resized.m_data) return ZelErrorOutOfHostMemory;

            const size_t kept = count < m_size ? count : m_size;
            std::uninitialized_move_n(m_data, kept, resized.m_data);
            std::uninitialized_value_construct_n(resized.m_data + kept, count - kept);
            resized.m_size = count;
            resized.m_allocator = allocator;
            resized.m_scope = scope;
        }
        Swap(resized);
        return ZelSuccess;
    }

    void Reset()
    {
        std::destroy_n(m_data, std::exchange(m_size, 0));
        ZelFree(m_allocator, std::exchange(m_data, nullptr), m_scope);
    }

    T& operator[](size_t index)
    {
        assert(index < m_size);
        return m_data[index];
    }
    const T& operator[](size_t index) const
    {
        assert(index < m_size);
        return m_data[index];
    }

    // Named as the standard containers name them, so that range loops and std::span accept the array.
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }

private:
    void Swap(ZelArray& other)
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_allocator, other.m_allocator);
        std::swap(m_scope, other.m_scope);
    }

    T* m_data = nullptr;
    size_t m_size = 0;
    const ZelAllocatorStack* m_allocator = nullptr;
    ZelSystemAllocationScope m_scope = ZelScopeObject;
};
